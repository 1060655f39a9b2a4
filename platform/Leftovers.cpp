// What a killed run left behind, settled by the next run that holds the folder, and the
// files of other programs kept under names the player sees.
#include "platform/Leftovers.h"

#include <algorithm>

#include "platform/FileSteps.h"
#include "platform/Paths.h"
#include "platform/Reading.h"
#include "platform/TemporaryName.h"
#include "words/Utf8.h"

namespace platform {
namespace {

// A regular file that this tool made (its exact temporary form), never a link or a folder.
bool IsLeftover(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.regular;
}

// The tool's temporary files in `dir`, each with the names of the files it may have been
// made for among `names`: those whose hash its name carries, or all of them for a name of an
// earlier version, which carries none.
struct Leftover {
  std::string name;
  std::vector<std::string> madeFor;
};
std::vector<Leftover> LeftoversIn(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  sys::ListNames(dir, kTemporaryPattern, found);  // what cannot be listed cannot be removed
  std::sort(found.begin(), found.end());          // kept names numbered alike in every run
  std::vector<Leftover> leftovers;
  for (const std::string& name : found) {
    const TemporaryNameParts parts = ParseTemporaryName(name);
    if (!parts.ours || !IsLeftover(dir + name)) continue;
    Leftover leftover{name, {}};
    for (const std::string& candidate : names) {
      if (!parts.forHash || NameHash(candidate) == *parts.forHash) {
        leftover.madeFor.push_back(candidate);
      }
    }
    leftovers.push_back(std::move(leftover));
  }
  // Still earlier versions named a save's temporary file after it.
  std::vector<std::string> old;
  sys::ListNames(dir, kOldTemporaryPattern, old);
  for (const std::string& name : old) {
    const std::string owner(OldTemporaryOwner(name));
    if (std::find(names.begin(), names.end(), owner) != names.end() && IsLeftover(dir + name)) {
      leftovers.push_back({name, {owner}});
    }
  }
  return leftovers;
}

}  // namespace

void RemoveLeftoverTemporaryFiles(Environment& env, const std::string& dir) {
  for (const Leftover& leftover : LeftoversIn(dir, {})) {
    // A leftover that stays only takes a number: the next temporary file takes another.
    env.Steps().RemoveLeftover(dir + leftover.name);
  }
}

std::vector<KeptLeftover> SettleLeftoverTemporaryFiles(Environment& env, const std::string& dir,
                                                       const std::vector<std::string>& saveNames,
                                                       const std::vector<std::string>& backupDirs,
                                                       std::span<const char* const> savePatterns,
                                                       const ConvertBytes& convert) {
  std::vector<KeptLeftover> kept;
  if (LeftoversIn(dir, saveNames).empty()) return kept;  // as after every run not stopped
  std::vector<std::string> names = saveNames;
  for (const std::string& backup : backupDirs) {
    for (const char* pattern : savePatterns) sys::ListNames(backup, pattern, names);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const Leftover& leftover : LeftoversIn(dir, names)) {
    const std::string path = dir + leftover.name;
    // What a killed run left is its own staged file, whole or in part, or a save it took out
    // of its place, which a backup copy holds; one that is empty, or zeros alone where a disk
    // lost what was written, holds nothing to keep. Anything else may be another program's.
    bool elsewhere = HoldsNothing(path);
    for (const std::string& name : leftover.madeFor) {
      if (elsewhere) break;
      elsewhere = ContentWithin(path, dir + name, false);
      for (std::size_t b = 0; !elsewhere && b < backupDirs.size(); ++b) {
        elsewhere = ContentWithin(path, backupDirs[b] + name, false);
      }
      // The conversion of the save that is there, or of one of its backup copies, for a
      // name that says which save it is: a stopped run converted what it read.
      if (!elsewhere && convert && leftover.madeFor.size() == 1) {
        const auto conversionHolds = [&](const std::string& source) {
          InputFile save;
          sys::FileInfo info;
          std::vector<std::uint8_t> bytes;
          if (!sys::OpenRegularFile(source, save.file, info)) return false;
          save.path = source;
          save.identity = info.identity;
          return ReadUpTo(save, bytes, static_cast<std::size_t>(-1)) && convert(bytes) &&
                 ContentWithin(path, bytes);
        };
        elsewhere = conversionHolds(dir + name);
        for (std::size_t b = 0; !elsewhere && b < backupDirs.size(); ++b) {
          elsewhere = conversionHolds(backupDirs[b] + name);
        }
      }
    }
    if (elsewhere) {
      env.Steps().RemoveLeftover(path);
      continue;
    }
    const std::string savePath = dir + (leftover.madeFor.size() == 1 ? leftover.madeFor.front()
                                                                     : std::string("savemigrate"));
    const std::string keptAs = KeepVisible(path, savePath);
    kept.push_back({leftover.name, keptAs.empty() ? leftover.name : NameOf(keptAs)});
  }
  return kept;
}

bool HasSetAsideSaves(const std::string& dir) {
  std::vector<std::string> names;
  return sys::ListNames(dir, kAsidePattern, names) && !names.empty();
}

std::vector<KeptLeftover> PutBackSetAsideSaves(Environment& env, const std::string& dir,
                                               const std::vector<std::string>& backupDirs,
                                               std::span<const char* const> savePatterns,
                                               bool& allBack) {
  allBack = true;
  std::vector<KeptLeftover> kept;
  std::vector<std::string> asides, names;
  sys::ListNames(dir, kAsidePattern, asides);  // what cannot be listed stays as it is
  std::sort(asides.begin(), asides.end());
  // Which save each is: among the backups' copies, and the saves there now.
  for (const std::string& backup : backupDirs) sys::ListNames(backup, "*", names);
  for (const char* pattern : savePatterns) sys::ListNames(dir, pattern, names);
  for (const std::string& aside : asides) {
    const std::string path = dir + aside;
    if (!IsLeftover(path)) continue;
    const auto save = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
      return AsideName(name) == aside;
    });
    if (save == names.end()) {
      // A save whose name nothing here tells any more (its backup deleted since): kept where
      // the player sees it, never hidden.
      const std::string keptAs = KeepVisible(path, dir + "savemigrate");
      kept.push_back({aside, keptAs.empty() ? aside : NameOf(keptAs)});
      continue;
    }
    // Never over anything: a save there is the game's, or the conversion the run put in place.
    bool existed = false;
    if (sys::RenameNew(path, dir + *save, existed)) continue;
    if (!existed) {
      allBack = false;  // the save lies only aside, and stays there for the next run
      continue;
    }
    bool elsewhere = false;
    for (std::size_t b = 0; !elsewhere && b < backupDirs.size(); ++b) {
      elsewhere = ContentWithin(path, backupDirs[b] + *save, true);
    }
    if (elsewhere) {
      // The file the killed run read, which a backup holds: read-only where the save was,
      // which only a removal by its handle (on Windows) takes off.
      sys::File held;
      if (sys::HoldForReplace(path, held) != HoldResult::kHeld || !sys::RemoveHeld(held)) {
        env.Steps().RemoveLeftover(path);
      }
      continue;
    }
    const std::string keptAs = KeepVisible(path, dir + *save);
    kept.push_back({aside, keptAs.empty() ? aside : NameOf(keptAs)});
  }
  return kept;
}

std::string KeepVisible(const std::string& from, const std::string& savePath) {
  // The longest name that every system here takes is 255 bytes (on Windows 255 UTF-16
  // units, of which a UTF-8 name of 255 bytes never has more).
  constexpr std::size_t kLongestName = 255;
  const std::string dir = FolderOf(savePath);
  const std::string save = NameOf(savePath);
  for (int number = 1; number <= 99; ++number) {
    const std::string suffix =
        ".savemigrate-kept" + (number == 1 ? std::string() : "-" + std::to_string(number));
    std::string stem = save;
    if (stem.size() + suffix.size() > kLongestName) {
      const std::size_t room = kLongestName - suffix.size();
      // Never half a character of a UTF-8 name; a name in another encoding (Shift-JIS on
      // Linux) is cut where it must be.
      // Never half a character: of UTF-8, or, for a name that is no UTF-8, of Shift-JIS, as
      // a save's name that came from Windows is on Linux.
      const auto utf8 = [&](std::size_t at) {
        std::uint32_t character = 0;
        return words::DecodeUtf8(stem, at, character);
      };
      const auto shiftJis = [&](std::size_t at) -> std::size_t {
        const unsigned lead = static_cast<unsigned char>(stem[at]);
        const bool twoBytes = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        return twoBytes && at + 1 < stem.size() ? 2 : 1;
      };
      bool isUtf8 = true;
      for (std::size_t at = 0; at < stem.size() && isUtf8;) {
        const std::size_t length = utf8(at);
        isUtf8 = length != 0;
        at += length;
      }
      std::size_t cut = 0;
      for (std::size_t at = 0; at < stem.size();) {
        const std::size_t length = isUtf8 ? utf8(at) : shiftJis(at);
        if (at + length > room) break;
        at += length;
        cut = at;
      }
      stem.resize(cut);
    }
    bool existed = false;
    if (sys::RenameNew(from, dir + stem + suffix, existed)) return dir + stem + suffix;
    if (!existed) break;
  }
  return {};
}
}  // namespace platform
