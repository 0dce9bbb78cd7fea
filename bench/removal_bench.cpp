#include "bench/removal_bench.h"

#include <windows.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/install_tree.h"
#include "common/paths.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kShapeFiles = 20000;
constexpr int kShapeRepetitions = 5;
constexpr int kWarmUpFiles = 2000;
constexpr double kLinearBand[] = {0.67, 1.5};
constexpr double kFloorCeiling = 1.2;
constexpr DWORD kSelfRemovalTimeoutMs = 60 * 1000;
constexpr DWORD kSetupTimeoutMs = 60 * 1000;

constexpr int kGrowthSizes[] = {2000, 20000, 50000};
constexpr int kGrowthRounds = 3;

// Runs uninstall.exe and its floor on fresh copies of one installation. Every uninstall
// is preceded by a silent setup, so that it removes registrations as in real use, until
// setup fails once; from then on the installations are not registered.
class Remover {
 public:
  explicit Remover(const BenchPrograms& programs) : programs_(programs) {}

  std::optional<double> Uninstall(const InstallationTree& tree, MemoryWatch watch = MemoryWatch::None);
  std::optional<double> Floor(const InstallationTree& tree);
  // The last uninstall's run, and the size of the list it read.
  const TimedRun& LastRun() const { return lastRun_; }
  double LastListBytes() const { return lastListBytes_; }
  // Empty while every installation was registered; otherwise why not.
  const std::string& RegistrationProblem() const { return registrationProblem_; }

 private:
  std::wstring InstalledProgram() const { return kInstallFolder + L"\\uninstall.exe"; }
  void Register();
  void WaitForSelfRemoval();

  const BenchPrograms& programs_;
  std::string registrationProblem_;
  TimedRun lastRun_;
  double lastListBytes_ = 0;
};

void Remover::Register() {
  if (!registrationProblem_.empty()) return;
  const TimedRun setup = RunTimed(InstalledProgram(), L"/setup /s", kInstallFolder, kSetupTimeoutMs);
  if (setup.Succeeded()) return;
  registrationProblem_ = FailureText("uninstall.exe /setup /s", setup);
  Report("  registration failed: %s; the uninstalls are measured without it\n", registrationProblem_.c_str());
}

// The script waits for the program's process, then removes the program file, the
// folder and itself; the next installation must not meet it.
void Remover::WaitForSelfRemoval() {
  constexpr std::chrono::milliseconds timeout(kSelfRemovalTimeoutMs), interval(20);
  const bool folderGone = WaitUntilGone(kInstallFolder, timeout, interval);
  const bool scriptGone = WaitForSelfRemovalScripts(timeout);
  if (!folderGone) {
    Report("  the installation folder was still there %lu s after the uninstall; removed by the benchmark\n",
           kSelfRemovalTimeoutMs / 1000);
    RemoveTree(kInstallFolder);
  }
  if (!scriptGone) {
    Report("  the self-removal script was still there; deleted by the benchmark\n");
    for (const std::wstring& script : SelfRemovalScripts()) DeleteFileW(script.c_str());
  }
}

std::optional<double> Remover::Uninstall(const InstallationTree& tree, MemoryWatch watch) {
  if (!Install(kInstallFolder, tree, programs_.uninstall)) return std::nullopt;
  Register();
  WIN32_FILE_ATTRIBUTE_DATA list{};
  lastListBytes_ = GetFileAttributesExW((kInstallFolder + L"\\Uninstall.lst").c_str(), GetFileExInfoStandard, &list)
                       ? static_cast<double>(list.nFileSizeLow)
                       : 0;
  const TimedRun run = RunTimed(InstalledProgram(), L"/s", kInstallFolder, 10 * 60 * 1000, watch);
  lastRun_ = run;
  WaitForSelfRemoval();
  if (!run.Succeeded()) {
    Report("  %s\n", FailureText("uninstall.exe /s", run).c_str());
    return std::nullopt;
  }
  return run.milliseconds;
}

std::optional<double> Remover::Floor(const InstallationTree& tree) {
  if (!Install(kInstallFolder, tree, programs_.uninstall)) return std::nullopt;
  const std::wstring list = FloorListText(kInstallFolder, tree);
  const std::wstring listPath = kWorkFolder + L"\\floor.lst";
  if (!WriteBytes(listPath, list.data(), list.size() * sizeof(wchar_t))) return std::nullopt;
  const TimedRun run = RunTimed(programs_.deleteFloor, L"\"" + listPath + L"\"", kInstallFolder);
  RemoveTree(kInstallFolder);
  if (!run.Succeeded()) {
    Report("  %s (its exit code counts the entries it could not remove)\n", FailureText("the floor", run).c_str());
    return std::nullopt;
  }
  return run.milliseconds;
}

struct PairedTimes {
  std::vector<double> uninstall;
  std::vector<double> floor;
};

// Uninstall and floor take turns, each going first in every other round, so that a slow
// spell of the machine hits both.
PairedTimes MeasureShape(Remover& remover, TreeShape shape, int files) {
  const InstallationTree tree = PlanTree(shape, files);
  PairedTimes times;
  for (int round = 1; round <= kShapeRepetitions; ++round) {
    std::optional<double> uninstall, floor;
    if (round % 2 == 1) {
      uninstall = remover.Uninstall(tree);
      floor = remover.Floor(tree);
    } else {
      floor = remover.Floor(tree);
      uninstall = remover.Uninstall(tree);
    }
    Report("  run %d: uninstall.exe %8.1f ms   floor %8.1f ms\n", round, uninstall.value_or(0), floor.value_or(0));
    if (uninstall) times.uninstall.push_back(*uninstall);
    if (floor) times.floor.push_back(*floor);
  }
  return times;
}

std::string ShapeTitle(TreeShape shape, int files) {
  const InstallationTree tree = PlanTree(shape, files);
  if (shape == TreeShape::Flat) {
    return std::to_string(tree.folders.size()) + " folders of " + std::to_string(files / tree.folders.size()) +
           " files";
  }
  return std::to_string(files / tree.folders.size()) + " files at each level of a chain of " +
         std::to_string(tree.folders.size()) + " folders";
}

void ShapeBenchmark(Remover& remover, TreeShape shape, Summary& summary) {
  const std::string title = ShapeTitle(shape, kShapeFiles);
  Report("\n1. Uninstall of %d listed files, %s (%s), against the floor\n", kShapeFiles, title.c_str(),
         ShapeName(shape));
  const PairedTimes times = MeasureShape(remover, shape, kShapeFiles);
  if (times.uninstall.empty() || times.floor.empty()) {
    summary.Add(
        {std::string("1. uninstall 20,000 files, ") + ShapeName(shape), "no figure", "<= 1.2x floor", "failed"});
    return;
  }
  const double uninstall = Median(times.uninstall);
  const double floor = Median(times.floor);
  const double ratio = uninstall / floor;
  const double bestRatio = Minimum(times.uninstall) / Minimum(times.floor);
  Report(
      "  median of %zu: uninstall.exe %.1f ms (%.1f us a file), floor %.1f ms (%.1f us a file): %s the floor "
      "(target at most %.1fx: %s)\n",
      times.uninstall.size(), uninstall, uninstall * 1000 / kShapeFiles, floor, floor * 1000 / kShapeFiles,
      Times(ratio).c_str(), kFloorCeiling, Summary::Against(ratio, kFloorCeiling).c_str());
  Report("  fastest runs: uninstall.exe %.1f ms, floor %.1f ms: %s\n", Minimum(times.uninstall), Minimum(times.floor),
         Times(bestRatio).c_str());
  summary.Add({std::string("1. uninstall 20,000 files, ") + ShapeName(shape),
               Times(ratio) + " floor (" + Fixed(uninstall, 0) + " vs " + Fixed(floor, 0) + " ms)", "<= 1.2x floor",
               Summary::Against(ratio, kFloorCeiling)});
}

struct GrowthPoint {
  int files;
  double milliseconds;
};

// Time grows in proportion to the files when the cost of each further file is the same
// at every size: the slopes between neighbouring sizes agree. The band allows for the
// noise of a shared machine; a cost that grew with the square of the files would more
// than double the slope from the smaller sizes to the larger.
void ReportGrowth(const std::vector<GrowthPoint>& points, Summary& summary) {
  Report("  %8s %12s %14s %24s\n", "files", "median ms", "us per file", "us per further file");
  std::vector<double> slopes;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const GrowthPoint& point = points[i];
    std::string slope;
    if (i > 0) {
      const double further = (point.milliseconds - points[i - 1].milliseconds) * 1000.0 /
                             (point.files - points[i - 1].files);
      slopes.push_back(further);
      slope = Fixed(further, 1);
    }
    Report("  %8d %12.1f %14.1f %24s\n", point.files, point.milliseconds, point.milliseconds * 1000.0 / point.files,
           slope.c_str());
  }
  if (slopes.size() < 2) return;
  const double drift = slopes.back() / slopes.front();
  const bool linear = drift >= kLinearBand[0] && drift <= kLinearBand[1];
  Report(
      "  the cost of a further file changes by %s from the smaller sizes to the larger (linear within %.2fx to "
      "%.2fx): %s\n",
      Times(drift).c_str(), kLinearBand[0], kLinearBand[1], linear ? "proportional" : "NOT proportional");
  std::string perFile;
  for (const GrowthPoint& point : points) {
    perFile += (perFile.empty() ? "" : " / ") + Fixed(point.milliseconds * 1000.0 / point.files, 0);
  }
  summary.Add({"2. uninstall at 2,000 / 20,000 / 50,000 files, flat",
               perFile + " us a file; further file " + Times(drift), "proportional", linear ? "met" : "MISSED"});
}

// Every round removes each size once, the order reversed from round to round, so that
// the load of the machine drifting over the minutes falls on all sizes alike.
void GrowthBenchmark(Remover& remover, Summary& summary) {
  Report("\n2. Uninstall at growing sizes, flat shape (folders of 100 files), %d rounds\n", kGrowthRounds);
  constexpr std::size_t kSizes = std::size(kGrowthSizes);
  std::vector<double> times[kSizes];
  for (int round = 0; round < kGrowthRounds; ++round) {
    double roundTimes[kSizes] = {};
    for (std::size_t step = 0; step < kSizes; ++step) {
      const std::size_t size = round % 2 == 0 ? step : kSizes - 1 - step;
      const std::optional<double> time = remover.Uninstall(PlanTree(TreeShape::Flat, kGrowthSizes[size]));
      if (time) times[size].push_back(*time);
      roundTimes[size] = time.value_or(0);
    }
    Report("  run %d:", round + 1);
    for (std::size_t size = 0; size < kSizes; ++size)
      Report("  %d files %8.1f ms", kGrowthSizes[size], roundTimes[size]);
    Report("\n");
  }
  std::vector<GrowthPoint> points;
  for (std::size_t size = 0; size < kSizes; ++size) {
    if (!times[size].empty()) points.push_back({kGrowthSizes[size], Median(times[size])});
  }
  ReportGrowth(points, summary);
}

// The first runs of a prefix pay for loading the programs and for the file system's
// first growth; they are not counted.
constexpr double kMiB = 1024.0 * 1024.0;
// Peak private bytes at most this many times the list, plus a fixed allowance.
constexpr double kMemoryPerListByte = 4;
constexpr double kMemoryAllowanceMiB = 16;

struct MemoryPoint {
  int files;
  double listBytes;
  double workingSet;
  double privateBytes;
};

// The peaks one uninstall reached, against the size of the list it read.
void MemoryBenchmark(Remover& remover, Summary& summary) {
  Report("\n6. Peak memory of uninstall.exe /s at growing sizes, flat shape, against its Uninstall.lst\n");
  std::vector<MemoryPoint> points;
  for (const int files : kGrowthSizes) {
    if (!remover.Uninstall(PlanTree(TreeShape::Flat, files), MemoryWatch::Peaks)) continue;
    const TimedRun& run = remover.LastRun();
    points.push_back({files, remover.LastListBytes(), static_cast<double>(run.peakWorkingSet),
                      static_cast<double>(run.peakPrivateBytes)});
    Report("  %6d files: list %6.2f MiB, peak working set %6.2f MiB, peak private bytes %6.2f MiB\n", files,
           remover.LastListBytes() / kMiB, points.back().workingSet / kMiB, points.back().privateBytes / kMiB);
  }
  if (points.size() < 2 || points.back().privateBytes == 0) {
    summary.Add({"6. uninstall memory", "no figure: the uninstalls failed or reported no memory", "", "skipped"});
    return;
  }
  const MemoryPoint& largest = points.back();
  const double ceiling = kMemoryPerListByte * largest.listBytes + kMemoryAllowanceMiB * kMiB;
  const double growth = (largest.privateBytes - points.front().privateBytes) /
                        (largest.listBytes - points.front().listBytes);
  Report(
      "  %d files: %.2f MiB private (target below %.0fx the list + %.0f MiB = %.2f MiB: %s); a further list byte "
      "costs %.2f bytes (target at most %.0f: %s)\n",
      largest.files, largest.privateBytes / kMiB, kMemoryPerListByte, kMemoryAllowanceMiB, ceiling / kMiB,
      Summary::Against(largest.privateBytes, ceiling).c_str(), growth, kMemoryPerListByte,
      Summary::Against(growth, kMemoryPerListByte).c_str());
  summary.Add({"6. uninstall peak private bytes, 50,000 files",
               Fixed(largest.privateBytes / kMiB, 1) + " MiB (list " + Fixed(largest.listBytes / kMiB, 1) + " MiB), " +
                   Fixed(growth, 2) + " bytes a further list byte",
               "< 4x list + 16 MiB; growth <= 4",
               Summary::Against(std::max(largest.privateBytes / ceiling, growth / kMemoryPerListByte), 1.0)});
}

void WarmUp(Remover& remover) {
  const InstallationTree tree = PlanTree(TreeShape::Flat, kWarmUpFiles);
  remover.Uninstall(tree);
  remover.Floor(tree);
}

}  // namespace

void RunRemovalBenchmarks(const BenchPrograms& programs, Summary& summary) {
  Remover remover(programs);
  WarmUp(remover);
  ShapeBenchmark(remover, TreeShape::Flat, summary);
  ShapeBenchmark(remover, TreeShape::Deep, summary);
  GrowthBenchmark(remover, summary);
  MemoryBenchmark(remover, summary);
  const std::string& problem = remover.RegistrationProblem();
  Report("\n  registration before each uninstall (uninstall.exe /setup /s): %s\n",
         problem.empty() ? "done every time" : problem.c_str());
  summary.Add({"1./2. installations registered first", problem.empty() ? "yes" : "no: " + problem, "",
               problem.empty() ? "reported" : "skipped"});
}
