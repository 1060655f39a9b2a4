// The in-memory conversion of one save (LoadSave, then BuildSaveBuffer) on saves of
// the shapes a game produces, measured against a memcpy of the same size in the same run.
//
// Each case reports bytes_per_second of input, memcpy_per_second (a memcpy of the input,
// timed in the same rounds) and vs_memcpy, the ratio of the two. Cases are named
// Convert/<shape>/v<version>/<size>; --benchmark_filter=/small runs the small ones only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "savedata/SaveFile.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::Shape;

struct Case {
  const char* shape;
  Shape kind;
  std::uint32_t version;
  std::size_t smallScale;  // about 64 KiB
  std::size_t largeScale;  // several MiB
};

constexpr Case kCases[] = {
    {"IntegerHeavy", Shape::kIntegerHeavy, kSaveVersion, 512, 8192},
    {"StringHeavy", Shape::kStringHeavy, kSaveVersion, 512, 8192},
    {"FlagHeavy", Shape::kFlagHeavy, kSaveVersion, 2048, 65535},
    {"RecordHeavy", Shape::kRecordHeavy, kSaveVersion, 128, 32767},
    {"RecordHeavy", Shape::kRecordHeavy, 7, 128, 32767},
    {"WindowHeavy", Shape::kWindowHeavy, 10, 128, 32768},
    {"WindowHeavy", Shape::kWindowHeavy, 30, 128, 32768},
};

// Each round copies the save with memcpy, then converts it, both timed: the two rates
// come from the same rounds, under the same conditions.
void Convert(benchmark::State& state, const testsupport::Bytes& save) {
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<std::uint8_t> copy(save.size(), 0);
  SaveGlobalState saveState;
  {  // a first round, untimed, so that the rounds measured reuse the memory it took
    testsupport::Bytes input = save;
    if (LoadSave(input, saveState).status == LoadStatus::kLoaded) {
      BuildSaveBuffer(saveState, std::move(input));
    }
  }
  double convertSeconds = 0, memcpySeconds = 0;
  for (auto _ : state) {
    testsupport::Bytes input = save;  // the conversion reuses its storage, as the tool does
    Clock::time_point start = Clock::now();
    std::memcpy(copy.data(), save.data(), save.size());
    benchmark::ClobberMemory();
    memcpySeconds += since(start);

    start = Clock::now();
    if (LoadSave(input, saveState).status != LoadStatus::kLoaded) {
      state.SkipWithError("the generated save was refused");
      break;
    }
    CSaveBuffer output = BuildSaveBuffer(saveState, std::move(input));
    benchmark::DoNotOptimize(output.Bytes().data());
    const double taken = since(start);
    state.SetIterationTime(taken);
    convertSeconds += taken;
  }
  const double processed = static_cast<double>(state.iterations()) * save.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(processed));
  state.counters["memcpy_per_second"] = benchmark::Counter(
      processed / memcpySeconds, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["vs_memcpy"] = memcpySeconds / convertSeconds;
  state.counters["input_bytes"] = benchmark::Counter(
      static_cast<double>(save.size()), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

std::string SizeName(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + "MiB"
                             : std::to_string(bytes >> 10) + "KiB";
}

void RegisterCase(const Case& c, const char* size, std::size_t scale) {
  // Generated once, when the case first runs, so that a filter skips the generation too.
  auto save = std::make_shared<testsupport::Bytes>();
  const std::string name =
      std::string("Convert/") + c.shape + "/v" + std::to_string(c.version) + "/" + size;
  benchmark::RegisterBenchmark(
      name.c_str(),
      [save, c, scale](benchmark::State& state) {
        if (save->empty()) {
          *save = testsupport::ComposeSave(testsupport::GenerateSave(c.version, 1, c.kind, scale));
        }
        state.SetLabel(SizeName(save->size()));
        Convert(state, *save);
      })
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  // As the tool does: freed memory stays in the process, so that every round reuses the
  // memory of the round before, as memcpy reuses its buffers.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  for (const Case& c : kCases) {
    RegisterCase(c, "small", c.smallScale);
    RegisterCase(c, "large", c.largeScale);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
