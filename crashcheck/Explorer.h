// The crash-state explorer: runs the tool over a folder of saves, recorded under strace (the
// Linux build) or from its own operation log under wine (the Windows build), then checks the
// tool's promises on every disk state that a power cut during that run may leave (see Disk.h
// for the models), each time running the tool again on that state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace crashcheck {

struct ExploreOptions {
  std::filesystem::path tool;        // the Linux tool under test
  std::filesystem::path faultsTool;  // the same with failure points (empty: no runs need it)
  // The Windows build and the same with failure points, run under wine (empty: none).
  std::filesystem::path windowsTool, windowsFaultsTool;
  std::filesystem::path work;  // an empty folder on a file system in memory
  // Empty folders on real disks, by the file system's name ("ext4", "exfat"), on which the
  // conversion and the restore are recorded and explored as well.
  std::map<std::string, std::filesystem::path> disks;
  // The runs to explore, by kind ("plain", "batches", "kept", "swap-back", "failures",
  // "disks", "windows"); empty: every one that the tools given allow.
  std::set<std::string> kinds;
  std::uint64_t seed = 1;
  std::size_t choicesPerPoint = 64;  // the states built at most at one crash point
  std::size_t jobs = 2;              // states checked at once
  std::size_t findingsShown = 3;     // per run
};

struct ExploreSummary {
  std::string run;             // "conversion", "restore on ext4", ...
  std::string model;           // of Disk.h
  int exitCode = 0;            // of the recorded run
  std::size_t operations = 0;  // recorded
  std::size_t crashPoints = 0;
  std::size_t pointsInFull = 0;  // crash points whose every state was built, not a sample
  std::size_t statesBuilt = 0;
  std::size_t statesChecked = 0;      // distinct ones, each with the tool run again on it
  std::size_t toolRuns = 0;           // of those, the ones no earlier run had checked
  std::size_t broken = 0;             // states on which a promise broke
  double seconds = 0;                 // that the exploring took, recording left out
  std::vector<std::string> findings;  // the first few broken states, in full
  std::set<std::string> brokenLines;  // every promise broken, over all states
};

// Every run of `options.kinds`, each recorded and explored. Throws std::runtime_error when a
// run cannot be recorded or modelled.
std::vector<ExploreSummary> Explore(const ExploreOptions& options);

}  // namespace crashcheck
