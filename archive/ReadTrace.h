// What a read of a save in recording mode gives: where it stopped, when it failed, and the
// outline of the parts it read, each with its place in the file. The readers open a named
// part for each record (ReadPart) and name each field they read; the names are made into
// texts only for a failure, or while a trace is recording.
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
  bool operator==(const ReadPlace&) const = default;
};

// One part of a save as it was read: a record, an element of a list, the global fields.
struct OutlinePart {
  std::size_t depth = 0;  // 0 for the parts of the top level; a part's parts follow it, one deeper
  std::string name;       // "VariableData", "table entry 3, key 17", "task object 2, ClassID 1"
  std::size_t offset = 0;
  std::size_t length = 0;
  std::vector<std::pair<std::string, std::uint64_t>> counts;  // its counts as read, by name
};

struct ReadTrace;

// Takes the outline part by part as it is read, so that a large save's outline need not be
// held: while a trace has one, its `outline` holds only the parts being read.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  // The last part of `trace.outline` begins to be read: its name may still grow, and its
  // counts and length are not known yet. The parts before it are the ones it lies in.
  virtual void Open(const ReadTrace& trace) = 0;
  // `part` has been read (or its read failed), and leaves the outline after this; the sink
  // may take its counts. Called from a destructor, so it must not throw.
  virtual void Close(OutlinePart& part) noexcept = 0;
};

struct ReadTrace {
  std::vector<OutlinePart> outline;  // in stream order, each part before the parts inside it
  std::optional<ReadPlace> failure;  // set when the read failed
  OutlineSink* sink = nullptr;       // when set, takes each part in place of `outline`
};

// "needs 4 bytes, 1 left", "a count of 70,000 with 12 bytes left", ...
std::string DescribeProblem(const ReadPlace& place);
// "table entry 3, key 17 › VariableData › field `integer count` at byte 187: needs 2 bytes, 1 left"
std::string DescribePlace(const ReadPlace& place);
