// What the parts of the uninstall benchmark share: where the programs are, the folders
// they work in, and the summary every part adds its verdicts to.
#pragma once

#include <string>
#include <vector>

// The installation folder: where setup registers the product and uninstall removes it.
inline const std::wstring kInstallFolder = L"C:\\Program Files\\KalQOX";
// The benchmark's own files: the yardstick programs and the lists and .reg file they read.
inline const std::wstring kWorkFolder = L"C:\\qoxbench";

struct BenchPrograms {
  std::wstring uninstall;    // the build's uninstall.exe (copied into each installation)
  std::wstring deleteFloor;  // copies in kWorkFolder
  std::wstring emptyProgram;
  std::wstring emptyLinkedProgram;  // returns at once too, with uninstall.exe's imports
};

// One line of the closing table.
struct Verdict {
  std::string benchmark;
  std::string figure;
  std::string target;  // empty when there is none
  std::string result;  // "met", "MISSED", "skipped", "reported"
};

class Summary {
 public:
  void Add(Verdict verdict) { verdicts_.push_back(std::move(verdict)); }
  // "met" or "MISSED" for a figure against a ceiling.
  static std::string Against(double figure, double ceiling) { return figure <= ceiling ? "met" : "MISSED"; }
  void Print() const;

 private:
  std::vector<Verdict> verdicts_;
};

// "1.23x"
std::string Times(double ratio);
// A number with a fixed count of decimals.
std::string Fixed(double value, int decimals);
