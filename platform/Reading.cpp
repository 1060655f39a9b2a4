// Reading a file, and comparing its bytes with another's.
#include "platform/Reading.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/FileSteps.h"

namespace platform {

Status OpenInputFile(Environment& env, const std::string& path, InputFile& input) {
  sys::FileInfo info;
  if (Status opened = env.Steps().Open(Operation::kRead, path, input.file, info); !opened) {
    return opened;
  }
  if (!info.regular)
    return ToolFailure(FailureKind::kNotRegularFile, Operation::kRead, path, "not a regular file");
  input.path = path;
  input.identity = info.identity;
  return {};
}

Status ReadUpTo(InputFile& input, std::vector<std::uint8_t>& content, std::size_t total) {
  const std::uint64_t size = input.identity.size;
  if (size > content.max_size())
    return ToolFailure(FailureKind::kRefused, Operation::kRead, input.path, "too large to hold");
  const std::size_t wanted = total < size ? total : static_cast<std::size_t>(size);
  std::size_t done = content.size();
  if (done >= wanted) return {};
  content.resize(wanted);
  while (done < wanted) {
    std::size_t got = 0;
    // An error, or the file shrank while being read: never padded with zeros.
    if (!sys::ReadSome(input.file, content.data() + done, wanted - done, got)) {
      Status failed = SystemFailure(Operation::kRead, input.path);
      content.resize(done);
      return failed;
    }
    if (got == 0) {
      content.resize(done);
      return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kRead, input.path,
                         "the file ended before its size");
    }
    done += got;
  }
  return {};
}

// Whether the next `count` bytes of `a` and `b` are the same, read a chunk at a time.
bool SameBytes(sys::File& a, sys::File& b, std::uint64_t count) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  // Room for a small file's bytes only, and never cleared first: most saves are small.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk));
  const std::unique_ptr<std::uint8_t[]> left(new std::uint8_t[room]);
  const std::unique_ptr<std::uint8_t[]> right(new std::uint8_t[room]);
  const auto readFully = [](sys::File& file, std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      std::size_t got = 0;
      if (!sys::ReadSome(file, data + done, size - done, got) || got == 0) return false;
      done += got;
    }
    return true;
  };
  while (count > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk));
    if (!readFully(a, left.get(), size) || !readFully(b, right.get(), size) ||
        std::memcmp(left.get(), right.get(), size) != 0) {
      return false;
    }
    count -= size;
  }
  return true;
}

std::uint64_t ContentHash(const std::uint8_t* data, std::size_t size) {
  // Eight bytes at a time, each word mixed in by a multiply and a shift; four words side by
  // side, so that no multiply waits on the one before; then the words left, the length last.
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  const auto mix = [](std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 29);
  };
  const auto wordAt = [data](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    return word;
  };
  std::uint64_t lanes[4] = {0x6A09E667F3BCC909u, 0xBB67AE8584CAA73Bu, 0x3C6EF372FE94F82Bu,
                            0xA54FF53A5F1D36F1u};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (std::size_t lane = 0; lane < 4; ++lane)
      lanes[lane] = mix(lanes[lane], wordAt(i + 8 * lane));
  }
  std::uint64_t hash = lanes[0];
  for (std::size_t lane = 1; lane < 4; ++lane) hash = mix(hash, lanes[lane]);
  for (; i + 8 <= size; i += 8) hash = mix(hash, wordAt(i));
  std::uint64_t tail = 0;
  if (size > i) std::memcpy(&tail, data + i, size - i);
  hash = (hash ^ tail ^ (static_cast<std::uint64_t>(size) << 3)) * kMultiplier;
  return hash ^ (hash >> 32);
}

bool ContentWithin(const std::string& part, const std::string& whole, bool exact) {
  sys::File a, b;
  sys::FileInfo first, second;
  if (!sys::OpenRegularFile(part, a, first) || !sys::OpenRegularFile(whole, b, second))
    return false;
  const std::uint64_t size = first.identity.size;
  if (exact ? size != second.identity.size : size > second.identity.size) return false;
  return SameBytes(a, b, size);
}

bool ContentWithin(const std::string& part, const std::vector<std::uint8_t>& whole) {
  sys::File file;
  sys::FileInfo info;
  if (!sys::OpenRegularFile(part, file, info) || info.identity.size > whole.size()) return false;
  std::vector<std::uint8_t> bytes;
  InputFile input{part, std::move(file), info.identity};
  return ReadUpTo(input, bytes, static_cast<std::size_t>(info.identity.size)) &&
         std::equal(bytes.begin(), bytes.end(), whole.begin());
}

bool HoldsNothing(const std::string& path) {
  sys::File file;
  sys::FileInfo info;
  if (!sys::OpenRegularFile(path, file, info)) return false;
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunk]);
  for (std::uint64_t left = info.identity.size; left > 0;) {
    std::size_t got = 0;
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    if (!sys::ReadSome(file, chunk.get(), size, got) || got == 0) return false;
    if (std::any_of(chunk.get(), chunk.get() + got, [](std::uint8_t b) { return b != 0; })) {
      return false;
    }
    left -= got;
  }
  return true;
}
}  // namespace platform
