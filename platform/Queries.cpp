// What is in a folder and what is at a path. The listing and the existence checks are steps
// of their own; the rest only look.
#include "platform/Queries.h"

#include "platform/FileSteps.h"

namespace platform {

Status ListMatching(Environment& env, const std::string& dir, const std::string& pattern,
                    std::vector<std::string>& names) {
  return env.Steps().List(dir, pattern, names);
}

bool PathExists(Environment& env, const std::string& path) { return env.Steps().Exists(path); }

bool IsLink(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.link;
}

bool LeadsToAFile(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeTarget(path, info) && info.regular;
}

bool IsEntryOf(const std::string& path, const FileIdentity& identity) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.regular && info.identity == identity;
}

EntryKind KindOf(Environment& env, const std::string& path) { return env.Steps().KindOf(path); }

bool SameFolder(const std::string& a, const std::string& b) {
  // By what the system tells a folder by, not by how the paths are spelt. On Windows what
  // is not on a disk (a device, a pipe) is described with no identity at all.
  sys::FileInfo first, second;
  return sys::DescribeEntry(a, first) && sys::DescribeEntry(b, second) && first.folder &&
         second.folder && first.identity.fileId != 0 &&
         first.identity.device == second.identity.device &&
         first.identity.fileId == second.identity.fileId;
}
}  // namespace platform
