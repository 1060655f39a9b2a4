// The crash-state explorer: runs the tool under strace over a folder of saves, then checks
// the tool's promises on every disk state that a power cut during that run may leave (see
// Disk.h for the model), each time running the tool again on that state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace crashcheck {

struct ExploreOptions {
  std::filesystem::path tool;  // the Linux tool under test
  std::filesystem::path work;  // an empty folder for the runs and the states
  std::uint64_t seed = 1;
  std::size_t choicesPerPoint = 64;  // the states built at most at one crash point
  std::size_t jobs = 2;              // states checked at once
  std::size_t findingsShown = 3;     // per run
};

struct ExploreSummary {
  std::string run;             // "conversion" or "restore"
  std::size_t operations = 0;  // recorded
  std::size_t crashPoints = 0;
  std::size_t pointsInFull = 0;  // crash points whose every state was built, not a sample
  std::size_t statesBuilt = 0;
  std::size_t statesChecked = 0;      // distinct ones, each with the tool run again on it
  std::size_t broken = 0;             // states on which a promise broke
  std::vector<std::string> findings;  // the first few broken states, in full
  std::set<std::string> brokenLines;  // every promise broken, over all states
};

// Conversion first, then a restore from the conversion's backup. Throws std::runtime_error
// when a run cannot be recorded or modelled.
std::vector<ExploreSummary> Explore(const ExploreOptions& options);

}  // namespace crashcheck
