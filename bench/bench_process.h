// Timing other programs from the start of their process to its end, and the small
// statistics and waits the benchmarks share.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Elapsed time on the performance counter.
class Stopwatch {
 public:
  Stopwatch();
  double Milliseconds() const;

 private:
  LARGE_INTEGER start_{};
};

struct TimedRun {
  bool started = false;
  bool finished = false;  // ended within the time allowed
  DWORD exitCode = 0;
  double milliseconds = 0;
  // With MemoryWatch::Peaks, the largest peak working set and peak private bytes the
  // process reported while it ran.
  SIZE_T peakWorkingSet = 0;
  SIZE_T peakPrivateBytes = 0;

  bool Succeeded() const { return finished && exitCode == 0; }
};

// Whether a run also asks the process for its memory every few milliseconds (the peaks
// cannot be read once it has ended); that polling costs time, so timed runs do without.
enum class MemoryWatch { None, Peaks };

// Starts `program` with `arguments` in `folder` (CreateProcessW) and waits for its
// process to end: the time covers creation, the whole run and the exit. A program still
// running after `timeoutMs` is ended and reported as not finished.
TimedRun RunTimed(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                  DWORD timeoutMs = 10 * 60 * 1000, MemoryWatch watch = MemoryWatch::None);

// Why a run did not succeed: "<what> could not be started", "... did not end in time",
// "... exited with code N".
std::string FailureText(const std::string& what, const TimedRun& run);

double Median(std::vector<double> values);
double Minimum(const std::vector<double>& values);

// printf to the console, flushed at once: the report is read while it is made.
void Report(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// A wide text (paths) in the console's narrow form.
std::string Narrow(const std::wstring& text);
