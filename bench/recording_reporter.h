// A console reporter that also keeps each benchmark's real time per iteration, so that a
// benchmark's main can print the ratio against its peer measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RecordingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time per iteration of a benchmark by its reported name, or 0 when it did not run.
  double Of(const std::string& name) const {
    const auto it = seconds.find(name);
    return it == seconds.end() ? 0 : it->second;
  }
  // How many times as long one benchmark took as another, or 0 when either did not run.
  double Ratio(const std::string& name, const std::string& peer) const {
    const double time = Of(name), peerTime = Of(peer);
    return time > 0 && peerTime > 0 ? time / peerTime : 0;
  }
  // Prints "text: ratio" with the given decimals, when both benchmarks ran.
  void PrintRatio(const char* text, const std::string& name, const std::string& peer, int decimals = 2) const {
    if (const double ratio = Ratio(name, peer); ratio > 0) std::printf("%s: %.*f\n", text, decimals, ratio);
  }

private:
  std::map<std::string, double> seconds;
};
