// What the benchmark programs share: a console reporter that also keeps the
// fastest repetition of each benchmark and prints ratios between them after
// the table, and the main() that runs the registered benchmarks through it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The ratio lines print the two names in columns this wide.
  RatioReporter(int oursWidth, int refWidth) : oursWidth_(oursWidth), refWidth_(refWidth) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // The fastest repetition of each benchmark: the least disturbed by
    // whatever else the machine runs.
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.run_name.str();
      double t = r.GetAdjustedRealTime();
      if (!times_.count(name) || t < times_[name]) times_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratios (ours / reference, time per frame):\n");
    PrintRatios();
  }

 protected:
  virtual void PrintRatios() = 0;

  // One line "ours / ref ratio", followed by `goal` when one is given;
  // nothing when either benchmark did not run.
  void Ratio(const std::string& ours, const std::string& ref, const char* goal = nullptr) {
    if (!times_.count(ours) || !times_.count(ref)) return;
    std::printf("  %-*s / %-*s %6.2f", oursWidth_, ours.c_str(), refWidth_, ref.c_str(), times_[ours] / times_[ref]);
    if (goal) std::printf("  %s", goal);
    std::printf("\n");
  }

 private:
  int oursWidth_, refWidth_;
  std::map<std::string, double> times_;
};

// Registers the benchmarks, runs those the command line asks for and
// reports them through `Reporter`.
template <class Reporter>
int RunBenchmarks(int argc, char** argv, void (*registerAll)()) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
