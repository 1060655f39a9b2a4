// What a read of a save in recording mode gives: where it stopped, when it failed, and the
// outline of the parts it read, each with its place in the file. The readers open a named
// part for each record (ReadPart) and name each field they read; the names cost nothing
// while no trace is recording, and the load records only when a file has failed, reading
// its bytes a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ReadProblem {
  kPastEnd,           // a field needs more bytes than are left
  kCountPastEnd,      // a count of elements larger than the bytes left can hold
  kStringWithoutEnd,  // a string whose 0 byte is not in the bytes left
  kNegativeCount,     // a count that cannot size its list
  kUnknownClassId,    // a task object's ClassID that names no class
};

// Where a read failed and why.
struct ReadPlace {
  std::vector<std::string> path;  // the parts being read, from the top down
  std::string field;              // the field being read, when the reader names it
  std::size_t offset = 0;         // in the file, of the field
  ReadProblem problem = ReadProblem::kPastEnd;
  std::int64_t count = 0;    // the count read (kCountPastEnd, kNegativeCount) or the ClassID
  std::uint64_t needed = 0;  // bytes the field needs (kPastEnd, kCountPastEnd): 64 bits, as
                             // a count times a size may not fit a 32-bit target's size_t
  std::uint64_t left = 0;    // bytes from the offset to the end of the data
};

// One part of a save as it was read: a record, an element of a list, the global fields.
struct OutlinePart {
  std::size_t depth = 0;  // 0 for the parts of the top level; a part's parts follow it, one deeper
  std::string name;       // "VariableData", "table entry 3, key 17", "task object 2, ClassID 1"
  std::size_t offset = 0;
  std::size_t length = 0;
  std::vector<std::pair<std::string, std::uint64_t>> counts;  // its counts as read, by name
};

struct ReadTrace {
  std::vector<OutlinePart> outline;  // in stream order, each part before the parts inside it
  std::optional<ReadPlace> failure;  // set when the read failed
  std::vector<std::size_t> open;     // indices into `outline` of the parts being read
};

// "needs 4 bytes, 1 left", "a count of 70,000 with 12 bytes left", ...
std::string DescribeProblem(const ReadPlace& place);
// "table entry 3, key 17 › VariableData › field `integer count` at byte 187: needs 2 bytes, 1 left"
std::string DescribePlace(const ReadPlace& place);
