#include "bench/setup_bench.h"

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/file_snapshot.h"
#include "bench/install_tree.h"
#include "bench/registry_export.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/test_support.h"

namespace {

constexpr wchar_t kSetupArguments[] = L"/setup /s /initA111111111111111111D1M1P1S1C1I1";
constexpr int kRepetitions = 5;
// Silent setup may take at most this many times regedit's import of the same entries.
constexpr double kSetupCeiling = 3.0;
constexpr DWORD kTimeoutMs = 60 * 1000;

std::wstring RegeditPath() {
  wchar_t folder[MAX_PATH] = {};
  GetWindowsDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\regedit.exe";
}

std::wstring RegFilePath() { return kWorkFolder + L"\\setup.reg"; }

// Where setup leaves files besides the registry: shortcuts, the program group and the
// "New" menu templates.
std::vector<std::wstring> FileRoots() { return {L"C:\\users", L"C:\\ProgramData", kInstallFolder}; }

// One silent setup's traces, and how to take them away again.
struct SetupTraces {
  RegistrySnapshot registryBefore;
  RegistrySnapshot registryAfter;
  FileSnapshot filesBefore;
  FileSnapshot filesAfter;

  void Undo() const {
    UndoRegistryChanges(registryBefore, registryAfter);
    RemoveAddedFiles(filesBefore, filesAfter);
  }
};

bool WriteRegFile(const std::wstring& text) {
  const std::wstring withMark = L"\xFEFF" + text;
  return WriteBytes(RegFilePath(), withMark.data(), withMark.size() * sizeof(wchar_t));
}

// The first setup, which the .reg file is made from. Empty when it worked, otherwise why.
std::string RecordSetup(const std::wstring& program, SetupTraces& traces, Summary& summary) {
  traces.registryBefore = TakeRegistrySnapshot();
  traces.filesBefore = TakeFileSnapshot(FileRoots());
  const TimedRun first = RunTimed(program, kSetupArguments, kInstallFolder, kTimeoutMs, MemoryWatch::Peaks);
  traces.registryAfter = TakeRegistrySnapshot();
  traces.filesAfter = TakeFileSnapshot(FileRoots());
  if (!first.Succeeded()) {
    traces.Undo();
    return FailureText("uninstall.exe /setup /s /init...", first);
  }
  const RegistryChangeCount count = CountRegistryChanges(traces.registryBefore, traces.registryAfter);
  int files = 0;
  for (const std::wstring& path : traces.filesAfter) files += traces.filesBefore.count(path) == 0 ? 1 : 0;
  Report(
      "  one setup (%.1f ms, not counted) added %d keys, wrote %d values, removed %d, created %d files and folders\n",
      first.milliseconds, count.keys, count.values, count.removed, files);
  constexpr double kMiB = 1024.0 * 1024.0;
  Report("  its peak working set %.2f MiB, peak private bytes %.2f MiB\n",
         static_cast<double>(first.peakWorkingSet) / kMiB, static_cast<double>(first.peakPrivateBytes) / kMiB);
  summary.Add({"6. silent setup peak memory",
               Fixed(static_cast<double>(first.peakWorkingSet) / kMiB, 1) + " MiB working set, " +
                   Fixed(static_cast<double>(first.peakPrivateBytes) / kMiB, 1) + " MiB private",
               "", "reported"});
  return {};
}

// The .reg file must reproduce setup's registry exactly, and undoing must restore the
// registry; both are checked once.
std::string CheckRegFile(const SetupTraces& traces) {
  if (!WriteRegFile(RegFileText(traces.registryBefore, traces.registryAfter))) return "cannot write the .reg file";
  traces.Undo();
  const int left = CountRegistryChanges(traces.registryBefore, TakeRegistrySnapshot()).Total();
  const TimedRun import = RunTimed(RegeditPath(), L"/s \"" + RegFilePath() + L"\"", kWorkFolder, kTimeoutMs);
  if (!import.Succeeded()) return FailureText("regedit /s", import);
  const RegistryChangeCount differences = CountRegistryChanges(traces.registryAfter, TakeRegistrySnapshot());
  traces.Undo();
  Report(
      "  check: after undoing setup, %d keys and values differed from before; after importing the .reg file, %d "
      "differed from setup's registry\n",
      left, differences.Total());
  return {};
}

struct SetupTimes {
  std::vector<double> setup;
  std::vector<double> regedit;
};

SetupTimes MeasureInTurns(const std::wstring& program, const SetupTraces& traces) {
  SetupTimes times;
  for (int round = 1; round <= kRepetitions; ++round) {
    const TimedRun setup = RunTimed(program, kSetupArguments, kInstallFolder, kTimeoutMs);
    traces.Undo();
    const TimedRun import = RunTimed(RegeditPath(), L"/s \"" + RegFilePath() + L"\"", kWorkFolder, kTimeoutMs);
    traces.Undo();
    Report("  run %d: setup %8.1f ms   regedit %8.1f ms\n", round, setup.milliseconds, import.milliseconds);
    if (setup.Succeeded()) {
      times.setup.push_back(setup.milliseconds);
    } else {
      Report("    not counted: %s\n", FailureText("setup", setup).c_str());
    }
    if (import.Succeeded()) {
      times.regedit.push_back(import.milliseconds);
    } else {
      Report("    not counted: %s\n", FailureText("regedit", import).c_str());
    }
  }
  return times;
}

// Where one setup spends its time: the steps its log times ("time <step>: <ms> ms"),
// nested as the program runs them, and what the whole process took beyond its run.
// Logged runs write a line per registry write, so their steps are a little slower than
// the unlogged runs above.
void ReportSteps(const std::wstring& program, const SetupTraces& traces) {
  const std::wstring log = kWorkFolder + L"\\setup.log";
  const TimedRun run = RunTimed(program, std::wstring(kSetupArguments) + L" /log=\"" + log + L"\"", kInstallFolder,
                                kTimeoutMs);
  traces.Undo();
  const std::optional<std::string> text = ReadWholeFile(log);
  if (!run.Succeeded() || !text) {
    Report("  no breakdown: %s\n", run.Succeeded() ? "the log could not be read" : FailureText("setup", run).c_str());
    return;
  }
  Report("  where one logged setup (%.1f ms) spends its time, as its log says:\n", run.milliseconds);
  double wholeRun = 0;
  for (std::size_t start = 0, end; (end = text->find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text->substr(start, end - start);
    if (line.rfind("time ", 0) != 0) continue;
    Report("    %s\n", line.substr(5).c_str());
    if (line.rfind("time whole run: ", 0) == 0) wholeRun = std::atof(line.c_str() + 16);
  }
  Report("    process creation and exit, beyond the whole run it logged: %.3f ms\n", run.milliseconds - wholeRun);
}

void Skip(const std::string& why, Summary& summary) {
  Report("  skipped: %s\n", why.c_str());
  summary.Add({"4. silent setup vs regedit", "no figure: " + why, "", "skipped"});
}

}  // namespace

void RunSetupBenchmark(const BenchPrograms& programs, Summary& summary) {
  Report("\n4. Silent setup with every option (%s) against regedit /s importing the same registrations\n",
         Narrow(kSetupArguments).c_str());
  if (!Install(kInstallFolder, InstallationTree{}, programs.uninstall)) return Skip("no installation folder", summary);
  const std::wstring program = kInstallFolder + L"\\uninstall.exe";
  SetupTraces traces;
  std::string problem = RecordSetup(program, traces, summary);
  if (problem.empty()) problem = CheckRegFile(traces);
  if (!problem.empty()) {
    RemoveTree(kInstallFolder);
    return Skip(problem, summary);
  }
  const SetupTimes times = MeasureInTurns(program, traces);
  ReportSteps(program, traces);
  RemoveTree(kInstallFolder);
  if (times.setup.empty() || times.regedit.empty()) return Skip("setup or regedit failed in every run", summary);
  const double setup = Median(times.setup);
  const double regedit = Median(times.regedit);
  const double ratio = setup / regedit;
  Report("  median of %zu: setup %.1f ms, regedit %.1f ms: %s regedit (target at most %.1fx: %s)\n", times.setup.size(),
         setup, regedit, Times(ratio).c_str(), kSetupCeiling, Summary::Against(ratio, kSetupCeiling).c_str());
  summary.Add({"4. silent setup, every option, vs regedit /s",
               Times(ratio) + " regedit (" + Fixed(setup, 0) + " vs " + Fixed(regedit, 0) + " ms)", "<= 3.0x",
               Summary::Against(ratio, kSetupCeiling)});
}
