// What is in a folder and what is at a path, asked without changing anything.
#pragma once

#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Status.h"
#include "platform/System.h"

namespace platform {

using sys::EntryKind;
using sys::FileIdentity;

// Appends the bare names of the entries of `dir` (ending with the separator) whose names
// match the wildcard `pattern` ('*' and '?', ASCII letters compared without regard to
// case). Entries of every kind are listed. A failure if the folder could not be read to
// its end; a pattern that matches nothing is none.
Status ListMatching(Environment& env, const std::string& dir, const std::string& pattern,
                    std::vector<std::string>& names);

// Whether anything at all exists at `path`; any failure counts as nothing.
bool PathExists(Environment& env, const std::string& path);
// Whether the entry at `path` is a symbolic link (on Windows, a link or a junction).
bool IsLink(const std::string& path);
// Whether `path` is a regular file, or a link to one.
bool LeadsToAFile(const std::string& path);
// Whether the entry at `path` itself (not what a link there points to) is the regular file
// that was opened as `identity`.
bool IsEntryOf(const std::string& path, const FileIdentity& identity);
// What is at `path` itself (see sys::KindOf); any failure counts as nothing.
EntryKind KindOf(Environment& env, const std::string& path);
// Whether `a` and `b` name one and the same folder, however each path spells it (case,
// separators, links on the way); a path that names nothing is no folder.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace platform
