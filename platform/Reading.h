// A file opened and read, and what its bytes are compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Status.h"
#include "platform/System.h"

namespace platform {

using sys::File;
using sys::FileIdentity;

// A save opened for reading: a regular file, and what it was when it was opened.
struct InputFile {
  std::string path;
  sys::File file;
  FileIdentity identity;
};
// A failure if nothing can be opened at `path` or what is there is not a regular file.
Status OpenInputFile(Environment& env, const std::string& path, InputFile& input);
// Reads on until `content` holds `total` bytes of the file, or all of it if it is shorter.
// A failure on a read error, or if the file ends before the size it had when it was opened.
Status ReadUpTo(InputFile& input, std::vector<std::uint8_t>& content, std::size_t total);

// A hash of `size` bytes, fast enough to take of every conversion, by which the tool tells a
// file it staged from one that another program wrote in its place.
std::uint64_t ContentHash(const std::uint8_t* data, std::size_t size);

// Whether the next `count` bytes of `a` and `b` are the same, read a chunk at a time.
bool SameBytes(sys::File& a, sys::File& b, std::uint64_t count);
// Whether the file at `part` holds the first bytes of the file at `whole` (all of them, and no
// more, when `exact`), or of `whole` in memory; false when either cannot be read.
bool ContentWithin(const std::string& part, const std::string& whole, bool exact);
bool ContentWithin(const std::string& part, const std::vector<std::uint8_t>& whole);
// Whether the regular file at `path` holds nothing: no byte, or zeros alone (what a disk
// that lost a file's data shows in its place).
bool HoldsNothing(const std::string& path);

}  // namespace platform
