/*
 * Starts child programs and times them on the performance counter from process creation to exit,
 * optionally polling their memory peaks while waiting. A run that outlives its timeout is
 * terminated and left unfinished. Small helpers give the median and minimum of timings, explain
 * failed runs and print console lines flushed at once.
 */
#include "bench/bench_process.h"

#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/paths.h"
#include "common/win_handles.h"

Stopwatch::Stopwatch() { QueryPerformanceCounter(&start_); }

double Stopwatch::Milliseconds() const {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // The counter ticks `frequency` times a second, so ticks × 1000 / frequency is milliseconds:
  // 30,000 ticks at 10,000,000 a second give 3 ms.
  return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

namespace {

void RecordPeaks(HANDLE process, TimedRun& run) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  // The extended structure begins with the base one, so it goes through the base pointer with its
  // own size; a failed query leaves the earlier peaks unchanged.
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters))) return;
  run.peakWorkingSet = std::max(run.peakWorkingSet, counters.PeakWorkingSetSize);
  // Private bytes keep the larger of the peak pagefile usage and the current private usage.
  run.peakPrivateBytes = std::max(run.peakPrivateBytes, std::max(counters.PeakPagefileUsage, counters.PrivateUsage));
}

// Waits for the process, reading its memory peaks every few milliseconds meanwhile.
DWORD WaitWatchingMemory(HANDLE process, DWORD timeoutMs, TimedRun& run) {
  constexpr DWORD kIntervalMs = 5;
  // `waited` counts whole intervals, not elapsed time: a 12 ms timeout allows three waits of 5 ms,
  // and the memory queries add to that.
  for (DWORD waited = 0; waited < timeoutMs; waited += kIntervalMs) {
    RecordPeaks(process, run);
    const DWORD result = WaitForSingleObject(process, kIntervalMs);
    if (result != WAIT_TIMEOUT) return result;
  }
  return WAIT_TIMEOUT;
}

}  // namespace

TimedRun RunTimed(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                  DWORD timeoutMs, MemoryWatch watch) {
  // The quotes keep a program path with spaces as one argument of the child's command line.
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  TimedRun run;
  // Started before CreateProcessW, so process creation counts in the time.
  const Stopwatch clock;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return run;
  }
  run.started = true;
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);
  const DWORD waited = watch == MemoryWatch::Peaks ? WaitWatchingMemory(process.Get(), timeoutMs, run)
                                                   : WaitForSingleObject(process.Get(), timeoutMs);
  // Covers a timeout and a failed wait alike; `finished` stays false and `milliseconds` 0.
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 99);
    WaitForSingleObject(process.Get(), 5000);
    return run;
  }
  run.milliseconds = clock.Milliseconds();
  run.finished = GetExitCodeProcess(process.Get(), &run.exitCode) != FALSE;
  return run;
}

std::string FailureText(const std::string& what, const TimedRun& run) {
  if (!run.started) return what + " could not be started";
  if (!run.finished) return what + " did not end in time";
  return what + " exited with code " + std::to_string(run.exitCode);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // An even count averages the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
  // 2.5.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Minimum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void Report(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  // Each character at or above 128 becomes '?'.
  for (wchar_t c : text) narrow += (c < 128) ? static_cast<char>(c) : '?';
  return narrow;
}
