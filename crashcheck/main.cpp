// Usage: crashcheck --tool PATH [--faults-tool PATH] [--windows-tool PATH
//          --windows-faults-tool PATH] [--disk NAME=FOLDER]... [--runs KIND,...] [--seed N]
//          [--states N] [--jobs N] [--findings N] [--flush-each-file] [--expect-finding TEXT]
// Explores the disk states that a power cut during the runs of the tool may leave, and
// checks the tool's promises on each (see Explorer.h). The tool with failure points records
// the runs that need them: a game's write before an exchange, a failure at each kind of
// step. The Windows build runs under wine (WINEPREFIX as the environment gives it). Each
// --disk is an empty folder on a real disk of that file system, where the conversion and the
// restore are recorded too. --flush-each-file has a tool with failure points flush each file
// on its own, as where the system cannot flush a whole file system. Exit code 0 when no promise
// broke (with --expect-finding: when a promise broke whose line holds TEXT, as one must for a tool
// built with a planted fault).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>

#include "crashcheck/Explorer.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  crashcheck::ExploreOptions options;
  bool expectFinding = false;
  std::string expected;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--tool" && value) {
      options.tool = fs::absolute(argv[++i]);
    } else if (arg == "--faults-tool" && value) {
      options.faultsTool = fs::absolute(argv[++i]);
    } else if (arg == "--windows-tool" && value) {
      options.windowsTool = fs::absolute(argv[++i]);
    } else if (arg == "--windows-faults-tool" && value) {
      options.windowsFaultsTool = fs::absolute(argv[++i]);
    } else if (arg == "--disk" && value &&
               std::string(argv[i + 1]).find('=') != std::string::npos) {
      const std::string disk = argv[++i];
      options.disks[disk.substr(0, disk.find('='))] = fs::absolute(disk.substr(disk.find('=') + 1));
    } else if (arg == "--runs" && value) {
      std::istringstream kinds(argv[++i]);
      for (std::string kind; std::getline(kinds, kind, ',');) options.kinds.insert(kind);
    } else if (arg == "--seed" && value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--states" && value) {
      options.choicesPerPoint = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--jobs" && value) {
      options.jobs = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--findings" && value) {
      options.findingsShown = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--flush-each-file") {
      // Every run started from here has it in its environment.
      ::setenv("SAVEMIGRATE_FLUSH_EACH_FILE", "1", 1);
    } else if (arg == "--expect-finding" && value) {
      expectFinding = true;
      expected = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s --tool PATH [--faults-tool PATH] [--windows-tool PATH "
                   "--windows-faults-tool PATH] [--disk NAME=FOLDER]... [--runs KIND,...] "
                   "[--seed N] [--states N] [--jobs N] [--findings N] [--flush-each-file] "
                   "[--expect-finding TEXT]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.tool.empty() && options.windowsTool.empty()) {
    std::fprintf(stderr, "crashcheck: --tool or --windows-tool is needed\n");
    return 2;
  }
  // On a file system in memory where there is one: its flushes cost nothing, and what is
  // checked is the model's states, not the disk's.
  const fs::path base =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "crashcheck-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("crashcheck: mkdtemp");
    return 2;
  }
  options.work = pattern;
  int status = 0;
  try {
    std::size_t broken = 0, points = 0, distinct = 0;
    bool found = false;
    for (const crashcheck::ExploreSummary& summary : crashcheck::Explore(options)) {
      for (const std::string& line : summary.brokenLines) {
        found |= line.find(expected) != std::string::npos;
      }
      for (const std::string& finding : summary.findings) std::printf("%s\n", finding.c_str());
      std::printf(
          "%s (%s model, exit code %d): %zu operations recorded, %zu crash points (%zu of them "
          "in full, the others sampled), %zu states built, %zu distinct states checked (%zu of "
          "them run again here, the others in an earlier run), %zu broke a promise, %.1f s\n",
          summary.run.c_str(), summary.model.c_str(), summary.exitCode, summary.operations,
          summary.crashPoints, summary.pointsInFull, summary.statesBuilt, summary.statesChecked,
          summary.toolRuns, summary.broken, summary.seconds);
      broken += summary.broken;
      points += summary.crashPoints;
      distinct += summary.toolRuns;
    }
    std::printf(
        "in all: %zu crash points, %zu distinct states run again (seed %llu), %zu broke "
        "a promise\n",
        points, distinct, static_cast<unsigned long long>(options.seed), broken);
    if (expectFinding) {
      std::printf(found ? "the planted fault was found: %s\n"
                        : "the planted fault was NOT found: no state where %s\n",
                  expected.c_str());
      status = found ? 0 : 1;
    } else {
      status = broken == 0 ? 0 : 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crashcheck: %s\n", error.what());
    status = 2;
  }
  // CRASHCHECK_KEEP=1 keeps the runs' folders and the traces, to look into a finding.
  if (std::getenv("CRASHCHECK_KEEP") == nullptr) {
    fs::remove_all(options.work);
  } else {
    std::fprintf(stderr, "crashcheck: kept %s\n", options.work.c_str());
  }
  return status;
}
