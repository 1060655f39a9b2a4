// The native side of the web page's benchmark: the in-memory conversion of each save named
// (the core's load, then its write, as the page's converter makes them), timed over rounds
// of at least a third of a second after one untimed round. Prints, for each file, its
// name and the median seconds of one conversion.
// Usage: web_bench_native FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "savedata/SaveFile.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  SaveGlobalState state;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> save((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    std::vector<double> rounds;
    double total = 0;
    for (int round = 0; round < 3 || total < 0.33; ++round) {
      std::vector<std::uint8_t> input = save;  // the conversion takes its memory, as in the page
      const Clock::time_point start = Clock::now();
      if (LoadSave(input, state).status != LoadStatus::kLoaded) {
        std::fprintf(stderr, "%s was refused\n", argv[i]);
        return 1;
      }
      const CSaveBuffer output = BuildSaveBuffer(state, std::move(input));
      const double taken = std::chrono::duration<double>(Clock::now() - start).count();
      if (output.Bytes().empty()) return 1;
      if (round > 0) {  // the first one takes the memory that the others reuse
        rounds.push_back(taken);
        total += taken;
      }
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf("%s %.9f\n", argv[i], rounds[rounds.size() / 2]);
  }
  return 0;
}
