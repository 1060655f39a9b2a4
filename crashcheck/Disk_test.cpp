// The persistence model on small recorded runs, written as strace prints them.
#include "crashcheck/Disk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "crashcheck/Strace.h"

namespace crashcheck {
namespace {

namespace fs = std::filesystem;

// A fresh directory for one test, removed with everything in it when the object dies. Pass it by
// reference: the destructor of a copy would delete the directory while the original still uses it.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "crashcheck-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable string, and path_ can be taken
    // only after it has succeeded.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Folder() { fs::remove_all(path_); }
  void Put(const std::string& name, const std::string& data) const {
    // The stream is a temporary, closed at the end of this statement, so the data is in the file
    // before a Recording looks at the folder.
    std::ofstream(path_ / name, std::ios::binary) << data;
  }
  // `text` with every @ standing for the folder's path.
  std::string Expand(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? path_.string() : std::string(1, c);
    return out;
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A recording of `trace` (its @ standing for the folder) over what `folder` holds.
Recording Record(const Folder& folder, const std::string& trace, bool fileSystemFlushLasts = true) {
  Recording recording(folder.Path(), {"tool"}, fileSystemFlushLasts);
  for (const Syscall& call : ParseStrace(folder.Expand(trace))) recording.Add(call);
  return recording;
}

// Every distinct state of a crash after the first `k` operations, each as its files, "name=data"
// joined by spaces.
std::set<std::string> StatesAfter(const Recording& recording, std::size_t k,
                                  Model model = Model::kUnordered) {
  const CrashPoint point(recording, k, model);
  std::mt19937_64 random(1);
  std::set<std::string> states;
  for (const CrashPoint::Choice& choice : point.Choices(random, 1 << 12)) {
    std::string text;
    for (const auto& [path, file] : point.Build(choice).files) {
      text += (text.empty() ? "" : " ") + path + "=" + file.data;
    }
    states.insert(text);
  }
  return states;
}

// Three operations: the creation of t, its data and the rename. Nothing here is flushed; tests
// append the flushes they need.
const std::string kStagedRename =
    "7 openat(AT_FDCWD<@>, \"@/t\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 3<@/t>\n"
    "7 write(3<@/t>, \"\\x6e\\x65\\x77\", 3) = 3\n"
    "7 rename(\"@/t\", \"@/a\") = 0\n";

TEST(Strace, JoinsAnInterruptedCallAndDecodesItsStrings) {
  // Call 12 starts first but ends after the write of 13, so it comes second. The signal line gives
  // no call and the failed open is kept, which makes three calls of five lines.
  const std::vector<Syscall> calls = ParseStrace(
      "12 fsync(5<\\x2f\\x61> <unfinished ...>\n"
      "13 write(1<pipe:[9]>, \"\\x41\\x2c\\x22\", 3) = 3\n"
      "12 <... fsync resumed>)              = 0\n"
      "12 --- SIGPIPE {si_signo=SIGPIPE} ---\n"
      "12 openat(AT_FDCWD</>, \"x\", O_RDONLY) = -1 ENOENT (No such file or directory)\n");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "write");
  EXPECT_EQ(DecodeQuoted(calls[0].args[1]), "A,\"");
  EXPECT_EQ(calls[1].name, "fsync");  // where it ended
  EXPECT_EQ(calls[1].result, 0);
  int fd = 0;
  std::string path;
  ASSERT_TRUE(ParseDescriptor(calls[1].args[0], fd, path));
  EXPECT_EQ(fd, 5);
  EXPECT_EQ(path, "/a");
  EXPECT_EQ(calls[2].result, -1);
}

// The three bytes that a file holds where no write put anything, when they read as garbage.
const std::string kGarbage3 = "\xA5\x80\xEF";

TEST(Model, AnUnflushedRenameOverAFileMayLeaveItEmptyOrOfItsSizeWithoutItsData) {
  Folder folder;
  folder.Put("a", "old");
  const Recording recording = Record(folder, kStagedRename);
  ASSERT_EQ(recording.Ops().size(), 3u);
  EXPECT_EQ(StatesAfter(recording, 0), std::set<std::string>({"a=old"}));
  const std::string zeros(3, '\0');
  EXPECT_EQ(StatesAfter(recording, 3),
            std::set<std::string>({"a=old", "a=old t=", "a=old t=new", "a=old t=" + zeros,
                                   "a=old t=" + kGarbage3, "a=", "a=new", "a=" + zeros,
                                   "a=" + kGarbage3}));
}

TEST(Model, AFlushedFileAndFolderLeaveOnlyTheNewContent) {
  Folder folder;
  folder.Put("a", "old");
  const Recording recording =
      Record(folder, kStagedRename +
                         "7 fsync(3<@/t>) = 0\n"
                         "7 openat(AT_FDCWD<@>, \"@\", O_RDONLY|O_DIRECTORY) = 4<@>\n"
                         "7 fsync(4<@>) = 0\n");
  // The file flushed after the rename: the rename may still be lost, the data may not.
  EXPECT_EQ(StatesAfter(recording, 4), std::set<std::string>({"a=old", "a=old t=new", "a=new"}));
  // Opening the folder is no operation, so its flush is the fifth. It settles the names as the
  // fourth settled the data, and one state remains.
  EXPECT_EQ(StatesAfter(recording, 5), std::set<std::string>({"a=new"}));
}

const std::string kFileSystemFlush =
    "7 openat(AT_FDCWD<@>, \"@\", O_RDONLY|O_DIRECTORY) = 4<@>\n"
    "7 syncfs(4<@>) = 0\n";

TEST(Model, AFlushOfTheFileSystemKeepsEverythingBeforeIt) {
  Folder folder;
  folder.Put("a", "old");
  const Recording recording = Record(folder, kStagedRename + kFileSystemFlush);
  ASSERT_EQ(recording.Ops().size(), 4u);
  EXPECT_EQ(recording.Ops()[3].kind, OpKind::kFlushFileSystem);
  EXPECT_EQ(StatesAfter(recording, 4), std::set<std::string>({"a=new"}));
  EXPECT_EQ(CrashPoint(recording, 4).Possible(), 1u);
}

// The new content staged, the file system flushed, then the rename, and the folder flushed:
// the file is at every moment its old content or its new one.
TEST(Model, AFileSystemFlushBetweenTheWriteAndTheRenameKeepsTheFileWhole) {
  Folder folder;
  folder.Put("a", "old");
  const Recording recording =
      Record(folder,
             "7 openat(AT_FDCWD<@>, \"@/t\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 3<@/t>\n"
             "7 write(3<@/t>, \"\\x6e\\x65\\x77\", 3) = 3\n" +
                 kFileSystemFlush +
                 "7 rename(\"@/t\", \"@/a\") = 0\n"
                 "7 fsync(4<@>) = 0\n");
  ASSERT_EQ(recording.Ops().size(), 5u);
  EXPECT_EQ(StatesAfter(recording, 3), std::set<std::string>({"a=old t=new"}));
  EXPECT_EQ(StatesAfter(recording, 4), std::set<std::string>({"a=old t=new", "a=new"}));
  EXPECT_EQ(StatesAfter(recording, 5), std::set<std::string>({"a=new"}));
}

// A file put in place before the flush that was to make its data durable (a fault of that
// pattern) may be lost: empty, or of its size without its data.
TEST(Model, AFileRenamedBeforeTheFileSystemFlushMayBeLost) {
  Folder folder;
  folder.Put("a", "old");
  const Recording recording = Record(folder, kStagedRename + kFileSystemFlush);
  const std::set<std::string> states = StatesAfter(recording, 3);
  EXPECT_TRUE(states.contains("a=")) << "the renamed file without its data";
  EXPECT_TRUE(states.contains("a=" + std::string(3, '\0')));
}

// Through FUSE the kernel's cache goes to the program that keeps the files, which is asked
// for no flush: nothing before it is sure to last.
TEST(Model, AFlushOfTheFileSystemKeepsNothingWhereItDoesNotLast) {
  Folder folder;
  folder.Put("a", "old");
  const Recording recording =
      Record(folder, kStagedRename + kFileSystemFlush, /*fileSystemFlushLasts=*/false);
  EXPECT_EQ(StatesAfter(recording, 4), StatesAfter(recording, 3));
  EXPECT_TRUE(StatesAfter(recording, 4).contains("a="));
}

TEST(Model, AFlushOfEveryFileSystemIsRefused) {
  Folder folder;
  Recording recording(folder.Path(), {"tool"});
  const std::vector<Syscall> calls = ParseStrace("7 sync() = 0\n");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THROW(recording.Add(calls[0]), std::runtime_error);
}

TEST(Model, DataIsLostOrKeptInWholeBlocks) {
  Folder folder;
  folder.Put("f", "");
  std::string data;
  for (int i = 0; i < 4097; ++i) data += "\\x62";
  const Recording recording = Record(folder,
                                     "7 openat(AT_FDCWD<@>, \"@/f\", O_WRONLY) = 3<@/f>\n"
                                     "7 write(3<@/f>, \"" +
                                         data + "\", 4097) = 4097\n");
  std::set<std::size_t> sizes;
  std::set<std::string> tails;
  for (const CrashPoint point(recording, 1); const auto& choice : [&] {
         std::mt19937_64 random(1);
         return point.Choices(random, 64);
       }()) {
    const std::string content = point.Build(choice).files.at("f").data;
    sizes.insert(content.size());
    tails.insert(content.substr(content.empty() ? 0 : content.size() - 1));
  }
  // Nothing, the new size alone, the first block, or the second block after a hole, or
  // both; a hole of zeros or of garbage.
  EXPECT_EQ(sizes, std::set<std::size_t>({0, 4096, 4097}));
  EXPECT_EQ(tails, std::set<std::string>({"", "b", std::string(1, '\0'), "\xA5"}));
}

TEST(Model, TheChangesToOneNamePersistInTheirOrderOthersInAnyOrder) {
  Folder folder;
  const Recording recording =
      Record(folder,
             "7 mkdir(\"@/d\", 0777) = 0\n"
             "7 openat(AT_FDCWD<@>, \"/proc/self/fd/4/x\", O_WRONLY|O_CREAT, 0600) = 3<@/d/x>\n"
             "7 openat(AT_FDCWD<@>, \"@/y\", O_WRONLY|O_CREAT, 0600) = 5<@/y>\n"
             "7 renameat2(AT_FDCWD<@>, \"@/y\", AT_FDCWD<@>, \"@/z\", RENAME_NOREPLACE) = 0\n"
             "7 openat(AT_FDCWD<@>, \"@/w\", O_WRONLY|O_CREAT, 0600) = 6<@/w>\n");
  // x lies in d, whose own entry may be lost; y is made before it becomes z, never after;
  // w, made last, may be there without the others.
  std::set<std::string> expected;
  // Two cases for d, three for y and z and two for w give 12 states. The empty case of d covers
  // both a lost folder and a folder that lost x.
  for (const std::string d : {"", "d/x= "}) {
    for (const std::string yz : {"", "y= ", "z= "}) {
      for (const std::string w : {"", "w= "}) {
        // Each part ends in a space, so the last one is dropped: "d/x= w= z= " becomes "d/x= w=
        // z=".
        std::string state = d + w + yz;  // in the order of their names
        if (!state.empty()) state.pop_back();
        expected.insert(state);
      }
    }
  }
  EXPECT_EQ(StatesAfter(recording, 5), expected);
}

TEST(Model, ASwapPersistsWhole) {
  Folder folder;
  folder.Put("a", "1");
  folder.Put("b", "2");
  // The folder reached through the /proc path of a descriptor open on it.
  const Recording recording =
      Record(folder,
             "7 openat(AT_FDCWD</>, \"@\", O_RDONLY|O_DIRECTORY) = 3<@>\n"
             "7 renameat2(AT_FDCWD</>, \"/proc/self/fd/3/a\", AT_FDCWD</>, \"/proc/self/fd/3/b\", "
             "RENAME_EXCHANGE) = 0\n"
             "7 unlinkat(3<@>, \"a\", 0) = 0\n");
  ASSERT_EQ(recording.Ops().size(), 2u);
  // The exchange is one operation, so no state holds the same content under both names. The
  // removal of a follows it on that name, so "b=2" alone can't occur.
  EXPECT_EQ(StatesAfter(recording, 2), std::set<std::string>({"a=1 b=2", "a=2 b=1", "b=1"}));
}

TEST(Model, FlushesThatRanTogetherAreRecordedInTheOrderOfTheirFiles) {
  Folder folder;
  folder.Put("a", "");
  folder.Put("b", "");
  const Recording recording = Record(folder,
                                     "7 openat(AT_FDCWD<@>, \"@/b\", O_WRONLY) = 3<@/b>\n"
                                     "7 openat(AT_FDCWD<@>, \"@/a\", O_WRONLY) = 4<@/a>\n"
                                     "8 fsync(3<@/b>) = 0\n"
                                     "9 fsync(4<@/a>) = 0\n");
  ASSERT_EQ(recording.Ops().size(), 2u);
  EXPECT_LT(recording.Ops()[0].inode, recording.Ops()[1].inode);
}

TEST(Model, ACopyCarriesWhatItsSourceHeldThen) {
  Folder folder;
  folder.Put("s", "abc");
  const Recording recording =
      Record(folder,
             "7 openat(AT_FDCWD<@>, \"@/s\", O_RDONLY) = 3<@/s>\n"
             "7 openat(AT_FDCWD<@>, \"@/c\", O_WRONLY|O_CREAT|O_EXCL, 0600) = 4<@/c>\n"
             "7 copy_file_range(3<@/s>, NULL, 4<@/c>, NULL, 1073741824, 0) = 3\n"
             "7 fsync(4<@/c>) = 0\n"
             "7 openat(AT_FDCWD<@>, \"@/s\", O_WRONLY|O_TRUNC) = 5<@/s>\n");
  EXPECT_EQ(recording.Current().files.at("c").data, "abc");
  EXPECT_EQ(recording.Current().files.at("s").data, "");
}

TEST(Model, WritesAtAnOffsetAndChangesOfSizeAreData) {
  Folder folder;
  folder.Put("f", "hello");
  const Recording recording = Record(folder,
                                     "7 openat(AT_FDCWD<@>, \"@/f\", O_WRONLY|O_TRUNC) = 3<@/f>\n"
                                     "7 pwrite64(3<@/f>, \"\\x41\\x42\", 2, 3) = 2\n"
                                     "7 ftruncate(3<@/f>, 4) = 0\n"
                                     "7 fdatasync(3<@/f>) = 0\n");
  ASSERT_EQ(recording.Ops().size(), 4u);
  EXPECT_EQ(recording.Current().files.at("f").data, std::string("\0\0\0A", 4));
  EXPECT_EQ(StatesAfter(recording, 4).size(), 1u);
  // Before the flush, any of the three changes of size and the write may have reached the
  // disk, and the bytes that no write put there read as zeros or as garbage.
  EXPECT_EQ(StatesAfter(recording, 3).size(), 13u);
}

const std::string kTwoFiles =
    "7 openat(AT_FDCWD<@>, \"@/a\", O_WRONLY|O_CREAT|O_EXCL, 0600) = 3<@/a>\n"
    "7 openat(AT_FDCWD<@>, \"@/b\", O_WRONLY|O_CREAT|O_EXCL, 0600) = 4<@/b>\n";

TEST(Model, NtfsKeepsTheChangesOfNamesInTheirOrder) {
  Folder folder;
  const Recording recording = Record(folder, kTwoFiles);
  EXPECT_EQ(StatesAfter(recording, 2, Model::kUnordered),
            std::set<std::string>({"", "a=", "b=", "a= b="}));
  EXPECT_EQ(StatesAfter(recording, 2, Model::kNtfs), std::set<std::string>({"", "a=", "a= b="}));
  EXPECT_EQ(StatesAfter(recording, 2, Model::kFat), StatesAfter(recording, 2, Model::kUnordered));
}

TEST(Model, OnNtfsAFileFlushWritesOutTheJournalBeforeIt) {
  Folder folder;
  folder.Put("f", "x");
  const Recording recording =
      Record(folder, kTwoFiles +
                         "7 openat(AT_FDCWD<@>, \"@/f\", O_WRONLY) = 5<@/f>\n"
                         "7 fsync(5<@/f>) = 0\n");
  EXPECT_EQ(StatesAfter(recording, 3, Model::kNtfs), std::set<std::string>({"a= b= f=x"}));
  EXPECT_EQ(StatesAfter(recording, 3, Model::kUnordered).size(), 4u);
}

TEST(Model, OnFatARenameMayLeaveTheOldNameTheNewOneOrBoth) {
  Folder folder;
  folder.Put("t", "new");
  const Recording recording = Record(folder, "7 rename(\"@/t\", \"@/a\") = 0\n");
  EXPECT_EQ(StatesAfter(recording, 1, Model::kUnordered),
            std::set<std::string>({"t=new", "a=new"}));
  EXPECT_EQ(StatesAfter(recording, 1, Model::kFat),
            std::set<std::string>({"t=new", "a=new", "a=new t=new"}));
}

TEST(Model, StepsByPathRecordWhatTheirCallsWould) {
  Folder folder;
  folder.Put("a", "old");
  Recording byPath(folder.Path(), {"tool"});
  byPath.AddCreate("t", "create");
  byPath.AddWrite("t", 0, "new", "write");
  byPath.AddRename("t", "a", "rename");
  const Recording traced = Record(folder, kStagedRename);
  ASSERT_EQ(byPath.Ops().size(), traced.Ops().size());
  for (std::size_t k = 0; k <= traced.Ops().size(); ++k) {
    EXPECT_EQ(StatesAfter(byPath, k), StatesAfter(traced, k)) << k;
  }
  EXPECT_THROW(byPath.AddFlushFile("gone", "flush"), std::runtime_error);
}

TEST(Model, RefusesWhatItCannotModel) {
  Folder folder;
  folder.Put("a", "1");
  fs::create_directory(folder.Path() / "d");
  // This rename moves a file between two folders, unlike the ones above, which stay within one.
  // Add must throw rather than record a guess, since the states built from it would prove nothing.
  EXPECT_THROW(Record(folder, "7 rename(\"@/a\", \"@/d/a\") = 0\n"), std::runtime_error);
  EXPECT_THROW(Record(folder, "7 syncfs(3<@>) = 0\n"), std::runtime_error);
}

}  // namespace
}  // namespace crashcheck
