// Benchmarks of uninstall.exe, run inside one Wine prefix by tools/bench.sh: uninstall
// against the least a program must do to delete the same files, a run that does nothing
// against a program that returns at once, silent setup against regedit importing the
// same registrations, and the size of the program. Figures are printed; nothing is
// asserted.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_context.h"
#include "bench/bench_process.h"
#include "bench/install_tree.h"
#include "bench/removal_bench.h"
#include "bench/setup_bench.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kStartRepetitions = 20;
constexpr double kStartCeiling = 1.3;
constexpr double kSizeCeilingKiB = 300;

// The yardsticks are copied beside the benchmark's files, so that they start from
// drive C: as the installed program does.
std::optional<BenchPrograms> FindPrograms() {
  BenchPrograms programs;
  programs.uninstall = BuiltProgramPath();
  const std::wstring helpers = BuildFileFromEnvironment("QOX_BENCH_HELPERS");
  if (programs.uninstall.empty() || helpers.empty()) {
    Report(
        "QOX_UNINSTALL_EXE and QOX_BENCH_HELPERS must name uninstall.exe and the helper folder (tools/bench.sh "
        "sets them)\n");
    return std::nullopt;
  }
  CreateDirectoryW(kWorkFolder.c_str(), nullptr);
  for (auto [target, name] :
       {std::pair{&programs.deleteFloor, L"delete_floor.exe"}, std::pair{&programs.emptyProgram, L"empty_program.exe"},
        std::pair{&programs.emptyLinkedProgram, L"empty_linked_program.exe"}}) {
    *target = kWorkFolder + L"\\" + name;
    if (!CopyFileW((helpers + L"\\" + name).c_str(), target->c_str(), FALSE)) {
      Report("cannot copy %s from the helper folder (error %lu)\n", Narrow(name).c_str(), GetLastError());
      return std::nullopt;
    }
  }
  if (GetFileAttributesW(programs.uninstall.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Report("cannot find %s\n", Narrow(programs.uninstall).c_str());
    return std::nullopt;
  }
  return programs;
}

struct StartTimes {
  std::vector<double> product, empty, linked;
  bool allSucceeded = true;
};

// The three programs take turns; the first run of each, which loads its files into the
// cache, is not counted.
StartTimes MeasureStarts(const BenchPrograms& programs) {
  const std::wstring product = kInstallFolder + L"\\uninstall.exe";
  StartTimes times;
  for (int round = -1; round < kStartRepetitions; ++round) {
    const TimedRun run = RunTimed(product, L"/msi", kInstallFolder);
    const TimedRun empty = RunTimed(programs.emptyProgram, L"", kInstallFolder);
    const TimedRun linked = RunTimed(programs.emptyLinkedProgram, L"", kInstallFolder);
    if (round < 0) continue;
    times.allSucceeded = times.allSucceeded && run.Succeeded() && empty.Succeeded() && linked.Succeeded();
    times.product.push_back(run.milliseconds);
    times.empty.push_back(empty.milliseconds);
    times.linked.push_back(linked.milliseconds);
  }
  return times;
}

// Time to start, initialise and end when the command line asks for nothing: "/msi"
// alone neither sets up nor uninstalls.
void StartBenchmark(const BenchPrograms& programs, Summary& summary) {
  Report("\n3. A run that does nothing (uninstall.exe /msi) against a program that returns at once\n");
  if (!Install(kInstallFolder, InstallationTree{}, programs.uninstall)) return;
  const StartTimes times = MeasureStarts(programs);
  RemoveTree(kInstallFolder);
  const double product = Median(times.product);
  const double empty = Median(times.empty);
  const double linked = Median(times.linked);
  const double ratio = product / empty;
  Report("  median of %d, in turns (fastest in brackets):\n", kStartRepetitions);
  Report("    uninstall.exe /msi                            %7.1f ms (%.1f)\n", product, Minimum(times.product));
  Report("    empty program                                 %7.1f ms (%.1f)\n", empty, Minimum(times.empty));
  Report("    empty program with uninstall.exe's imports    %7.1f ms (%.1f)   (information)\n", linked,
         Minimum(times.linked));
  Report(
      "  uninstall.exe /msi: %s the empty program (target at most %.1fx: %s); %s the one with the same "
      "imports%s\n",
      Times(ratio).c_str(), kStartCeiling, Summary::Against(ratio, kStartCeiling).c_str(),
      Times(product / linked).c_str(), times.allSucceeded ? "" : "  (some runs failed)");
  summary.Add({"3. run that does nothing (/msi) vs empty program",
               Times(ratio) + " (" + Fixed(product, 1) + " vs " + Fixed(empty, 1) + " ms)", "<= 1.3x",
               Summary::Against(ratio, kStartCeiling)});
}

void SizeBenchmark(const BenchPrograms& programs, Summary& summary) {
  Report("\n5. Size of uninstall.exe (Release build, stripped)\n");
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(programs.uninstall.c_str(), GetFileExInfoStandard, &data)) return;
  const double bytes = static_cast<double>(data.nFileSizeLow);
  const double kib = bytes / 1024;
  Report("  %.0f bytes = %.1f KiB (target at most %.0f KiB: %s)\n", bytes, kib, kSizeCeilingKiB,
         Summary::Against(kib, kSizeCeilingKiB).c_str());
  summary.Add(
      {"5. size of uninstall.exe", Fixed(kib, 1) + " KiB", "<= 300 KiB", Summary::Against(kib, kSizeCeilingKiB)});
}

// Arguments name the parts to run ("removal" for 1 and 2, "start", "setup", "size");
// none runs them all.
bool Wanted(int argc, char** argv, const char* part) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], part) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<BenchPrograms> programs = FindPrograms();
  if (!programs) return 1;
  Report("uninstall.exe: %s\n", Narrow(programs->uninstall).c_str());
  Summary summary;
  const Stopwatch total;
  if (Wanted(argc, argv, "removal")) RunRemovalBenchmarks(*programs, summary);
  if (Wanted(argc, argv, "start")) StartBenchmark(*programs, summary);
  if (Wanted(argc, argv, "setup")) RunSetupBenchmark(*programs, summary);
  if (Wanted(argc, argv, "size")) SizeBenchmark(*programs, summary);
  summary.Print();
  Report("\n(%.0f s in all)\n", total.Milliseconds() / 1000);
  return 0;
}
