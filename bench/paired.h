#pragma once
// Side-by-side timing: ours against a baseline, interleaved in one run so that both see the
// same machine. Prints "NAME: ours X ms, baseline Y ms, ratio R", the line scripts/bench collects;
// ratio is baseline / ours (above 1: ours is faster). When the two sides' results differ it
// prints "NAME: FAILED, ..." instead, and the benchmark ends with a non-zero exit code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

struct TPairedResult {
  double ours_ms = 0;
  double baseline_ms = 0;
  double Ratio() const { return ours_ms > 0 ? baseline_ms / ours_ms : 0; }
};

// Repeated runs in one process: keep freed memory with the allocator, or every run pays the
// kernel's page faults again for the memory the run before handed back, which a program that
// scans once never sees twice.
inline void KeepFreedMemoryBetweenRuns() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
#endif
}

template <class Ours, class Baseline>
TPairedResult MeasurePair(int repetitions, Ours&& ours, Baseline&& baseline) {
  using Clock = std::chrono::steady_clock;
  auto time_ms = [](auto&& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> ours_times;
  std::vector<double> baseline_times;
  ours();  // warm-up: first-touch costs belong to neither side
  baseline();
  // Alternate which side goes first, so that neither always inherits the other's leftovers.
  for (int i = 0; i < repetitions; ++i) {
    if (i % 2 == 0) {
      ours_times.push_back(time_ms(ours));
      baseline_times.push_back(time_ms(baseline));
    } else {
      baseline_times.push_back(time_ms(baseline));
      ours_times.push_back(time_ms(ours));
    }
  }
  auto median = [](std::vector<double>& times) {
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
  };
  return {median(ours_times), median(baseline_times)};
}

// Two sides compare only when they compute the same thing: where their results first differ, or
// empty when they agree.
template <class Row>
std::string FirstDifference(const std::vector<Row>& ours, const std::vector<Row>& baseline) {
  if (ours.size() != baseline.size()) {
    return "ours gives " + std::to_string(ours.size()) + " rows, the baseline " + std::to_string(baseline.size());
  }
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (!(ours[i] == baseline[i])) return "row " + std::to_string(i) + " of " + std::to_string(ours.size()) + " differs";
  }
  return {};
}

// The line for a figure: its times and ratio, or, when the two sides disagree, a failure and no
// ratio at all (a ratio between two different computations means nothing).
inline std::string PairLine(const std::string& name, const TPairedResult& result, const std::string& difference = {}) {
  char line[160];
  if (!difference.empty()) return name + ": FAILED, the two sides disagree: " + difference;
  std::snprintf(line, sizeof line, ": ours %.3f ms, baseline %.3f ms, ratio %.2f", result.ours_ms, result.baseline_ms,
                result.Ratio());
  return name + line;
}

inline void ReportPair(const std::string& name, const TPairedResult& result, const std::string& difference = {}) {
  std::printf("%s\n", PairLine(name, result, difference).c_str());
  std::fflush(stdout);
}
