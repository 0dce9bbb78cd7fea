/*
 * Formats numbers for the report and prints the closing table of verdicts, one row each in the
 * order they were added, with a dash where a verdict has no target.
 */
#include "bench/bench_context.h"

#include <cstdio>

#include "bench/bench_process.h"

std::string Fixed(double value, int decimals) {
  char text[64];
  // The %.* form reads the precision from the arguments, so Fixed(1.236, 2) gives "1.24".
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

std::string Times(double ratio) { return Fixed(ratio, 2) + "x"; }

void Summary::Print() const {
  Report("\nSummary\n");
  Report("  %-52s %-50s %-15s %s\n", "benchmark", "figure", "target", "result");
  for (const Verdict& verdict : verdicts_) {
    Report("  %-52s %-50s %-15s %s\n", verdict.benchmark.c_str(), verdict.figure.c_str(),
           verdict.target.empty() ? "-" : verdict.target.c_str(), verdict.result.c_str());
  }
}
