// Reading a 1 MiB language file: the time for LanguageTable to load it and to look up
// every known key, in the ANSI and the UTF-16 form, as the median of several runs.
// Prints figures only; nothing is asserted.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/known_keys.h"
#include "common/language_table.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::size_t kFileSize = 1024 * 1024;
// An odd count leaves a single middle value for the median in Measure.
constexpr int kRepetitions = 9;

std::string SectionLine(std::string_view group) {
  // "s" heads the strings section; any other group becomes ":DIALOG " followed by the group
  // without its first character.
  if (group == "s") return ":STRINGS\r\n";
  return std::string(":DIALOG ") + std::string(group.substr(1)) + "\r\n";
}

// Every known key with a text, then further dialogs of translated controls (with
// escapes, quotes and comments) up to exactly kFileSize bytes.
std::string MakeLanguageFile() {
  std::string text = "; KalQOX benchmark language file\r\n***messages***\r\n";
  std::string_view group;
  for (const KnownKey& row : KnownKeys()) {
    const std::string_view key = row.key;
    // A header is written each time the group changes, so a group whose keys are not adjacent gets
    // more than one header.
    if (KeyGroup(key) != group) {
      group = KeyGroup(key);
      text += SectionLine(group);
    }
    // The key loses its group and the one character after it before the text is appended.
    text += std::string(key.substr(group.size() + 1)) + " Translated text of " + std::string(key) + "\r\n";
  }
  // Stopping 200 bytes short leaves room for the last control line and a positive count of filler
  // dashes.
  for (int dialog = 0; text.size() < kFileSize - 200; ++dialog) {
    text += std::string("\r\n; Dialog ") + std::to_string(dialog) + "\r\n:DIALOG EXTRADLG" + std::to_string(dialog) +
            "\r\n";
    for (int control = 0; control < 40 && text.size() < kFileSize - 200; ++control) {
      text += std::string("IDC_CONTROL") + std::to_string(control) +
              " \"  Control text with a \\\"quoted\\\" word,\\tand a tab  \"\r\n";
    }
  }
  // The filler makes the size exactly kFileSize: ';', the dashes and CRLF add 3 + (kFileSize −
  // size − 3) bytes.
  text += std::string(";") + std::string(kFileSize - text.size() - 3, '-') + "\r\n";
  return text;
}

std::string Utf16Bytes(const std::string& ansi) {
  // Widening each char byte by byte is right only for ASCII text; no byte order mark is added.
  std::wstring wide(ansi.begin(), ansi.end());  // the file is ASCII
  // The wide characters are handed over as raw bytes, two per character on Windows, which gives
  // UTF-16LE.
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

struct Run {
  double milliseconds;
  std::size_t entries;
  std::size_t knownFound;
};

Run LoadAndLookUp(const std::wstring& path) {
  // One time covers both the load and every lookup.
  const auto start = std::chrono::steady_clock::now();
  const LanguageTable table = LanguageTable::FromFile(path);
  std::size_t found = 0;
  wchar_t text[1024];
  // A key counts as found when FindText reports success into the 1024-character buffer.
  for (const KnownKey& row : KnownKeys()) found += table.FindText(row.key, text, std::size(text)) ? 1 : 0;
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return Run{elapsed.count(), table.Entries().size(), found};
}

void Measure(const char* form, const std::wstring& path, std::size_t fileBytes) {
  std::vector<double> times;
  Run run{};
  // Every run's time is kept, but the entry and key counts shown come from the last run.
  for (int i = 0; i < kRepetitions; ++i) {
    run = LoadAndLookUp(path);
    times.push_back(run.milliseconds);
  }
  std::sort(times.begin(), times.end());
  // After sorting, times[4] of the nine runs is the median and the ends are the minimum and
  // maximum.
  std::printf("%-6s %8zu bytes  %6zu entries  %3zu/%zu known keys  median %7.2f ms  (min %.2f, max %.2f, %d runs)\n",
              form, fileBytes, run.entries, run.knownFound, KnownKeys().size(), times[times.size() / 2], times.front(),
              times.back(), kRepetitions);
}

}  // namespace

int main() {
  const ScratchFolder folder(L"language-bench");
  const std::string ansi = MakeLanguageFile();
  const std::string utf16 = Utf16Bytes(ansi);
  const std::wstring ansiPath = folder / L"ansi.lng";
  const std::wstring utf16Path = folder / L"utf16.lng";
  // Either write failing ends the benchmark with exit code 1 before anything is measured.
  if (!WriteWholeFile(ansiPath, ansi) || !WriteWholeFile(utf16Path, utf16)) {
    std::printf("cannot write the benchmark files\n");
    return 1;
  }
  std::printf("LanguageTable: load of a 1 MiB language text and lookup of every known key\n");
  Measure("ANSI", ansiPath, ansi.size());
  Measure("UTF-16", utf16Path, utf16.size());
  return 0;
}
