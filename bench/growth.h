// How a cost grows with what it works on, for the benchmarks that time one
// cost at two or more sizes (manual time: each iteration times only the work
// it is about). Each run reports its mean time under its family's name;
// a run after a smaller one of its family reports "growth", its time over
// that run's, and "size_x", its size over that run's; a run whose family has
// a baseline (the all-pairs test, the plain loop) that ran at the same size
// reports "vs_baseline", its time over the baseline's. A cost in proportion
// to its size shows a growth near size_x.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace benchgrowth {

// The measured part of one iteration; its seconds are the iteration's time
// and are added to *total.
template <typename Work>
void TimeIteration(benchmark::State& state, double* total, Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetIterationTime(seconds);
  *total += seconds;
}

inline std::map<std::pair<std::string, double>, double>& Runs() {
  static std::map<std::pair<std::string, double>, double> runs;
  return runs;
}

inline void Report(benchmark::State& state, const std::string& family, double size, double totalSeconds,
                   const std::string& baseline = {}) {
  if (state.iterations() == 0) return;
  const double seconds = totalSeconds / static_cast<double>(state.iterations());
  auto& runs = Runs();
  // The largest smaller size of the family that ran before.
  auto smaller = runs.end();
  for (auto it = runs.begin(); it != runs.end(); ++it)
    if (it->first.first == family && it->first.second < size) smaller = it;
  if (smaller != runs.end() && smaller->second > 0) {
    state.counters["growth"] = seconds / smaller->second;
    state.counters["size_x"] = size / smaller->first.second;
  }
  if (!baseline.empty()) {
    const auto base = runs.find({baseline, size});
    if (base != runs.end() && base->second > 0) state.counters["vs_baseline"] = seconds / base->second;
  }
  runs[{family, size}] = seconds;
}

}  // namespace benchgrowth
