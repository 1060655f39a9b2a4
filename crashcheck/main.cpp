// Usage: crashcheck --tool PATH [--seed N] [--states N] [--jobs N] [--expect-finding TEXT]
// Explores the disk states that a power cut during a conversion and during a restore may
// leave, and checks the tool's promises on each. Exit code 0 when no promise broke (with
// --expect-finding: when a promise broke whose line holds TEXT, as one must for a tool built
// with a planted fault).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "crashcheck/Explorer.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  crashcheck::ExploreOptions options;
  bool expectFinding = false;
  std::string expected;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tool" && i + 1 < argc) {
      options.tool = fs::absolute(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--states" && i + 1 < argc) {
      options.choicesPerPoint = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--jobs" && i + 1 < argc) {
      options.jobs = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--expect-finding" && i + 1 < argc) {
      expectFinding = true;
      expected = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: %s --tool PATH [--seed N] [--states N] [--jobs N] [--expect-finding TEXT]\n",
          argv[0]);
      return 2;
    }
  }
  if (options.tool.empty()) {
    std::fprintf(stderr, "crashcheck: --tool is needed\n");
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
    std::size_t broken = 0;
    bool found = false;
    for (const crashcheck::ExploreSummary& summary : crashcheck::Explore(options)) {
      for (const std::string& line : summary.brokenLines) {
        found |= line.find(expected) != std::string::npos;
      }
      for (const std::string& finding : summary.findings) std::printf("%s\n", finding.c_str());
      std::printf(
          "%s: %zu operations recorded, %zu crash points (%zu of them in full, the others "
          "sampled), %zu states built, %zu distinct states checked (seed %llu), %zu broke a "
          "promise\n",
          summary.run.c_str(), summary.operations, summary.crashPoints, summary.pointsInFull,
          summary.statesBuilt, summary.statesChecked, static_cast<unsigned long long>(options.seed),
          summary.broken);
      broken += summary.broken;
    }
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
  // CRASHCHECK_KEEP=1 keeps the runs' folders and the last trace, to look into a finding.
  if (std::getenv("CRASHCHECK_KEEP") == nullptr) {
    fs::remove_all(options.work);
  } else {
    std::fprintf(stderr, "crashcheck: kept %s\n", options.work.c_str());
  }
  return status;
}
