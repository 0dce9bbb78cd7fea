#include "common/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

bool IsDigitChar(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsBlankChar(wchar_t c) { return c == L' ' || c == L'\t'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; }

wchar_t UpperCharLocale(wchar_t c) {
  // The mapping of CharUpperW, from kernel32: the switches are read before anything
  // needs the window manager, which a run that does nothing then never loads.
  wchar_t upper = c;
  return LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE, &c, 1, &upper, 1, nullptr, nullptr, 0) == 1 ? upper
                                                                                                              : c;
}

namespace {

template <typename Char>
void CopyBoundedImpl(Char* destination, const Char* source, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t i = 0;
  for (; i + 1 < capacity && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
}

}  // namespace

void CopyBounded(wchar_t* destination, const wchar_t* source, std::size_t capacity) {
  CopyBoundedImpl(destination, source, capacity);
}

void CopyBounded(char* destination, const char* source, std::size_t capacity) {
  CopyBoundedImpl(destination, source, capacity);
}

void AppendBounded(char* destination, const char* source) {
  const std::size_t length = std::strlen(destination);
  if (length < kKeyBufferCapacity) {
    CopyBounded(destination + length, source, kKeyBufferCapacity - length);
  }
}

std::optional<std::size_t> FindCharInSet(const wchar_t* text, const wchar_t* set) {
  if (set[0] == 0) return std::nullopt;
  const std::size_t position = std::wcscspn(text, set);
  if (text[position] == 0) return std::nullopt;
  return position;
}

namespace {

int CompareResult(int platformResult) {
  switch (platformResult) {
    case CSTR_LESS_THAN: return -1;
    case CSTR_EQUAL: return 0;
    case CSTR_GREATER_THAN: return 1;
    default: return -2;
  }
}

constexpr DWORD kNoCaseFlags = NORM_IGNORECASE | SORT_STRINGSORT;

}  // namespace

int CompareNoCase(const wchar_t* a, const wchar_t* b) {
  return CompareResult(CompareStringW(LOCALE_USER_DEFAULT, kNoCaseFlags, a, -1, b, -1));
}

int CompareNoCase(const std::wstring& a, const std::wstring& b) { return CompareNoCase(a.c_str(), b.c_str()); }

int CompareNoCasePrefix(const wchar_t* a, const wchar_t* b, int n) {
  // A text shorter than n takes part with its terminator, so it cannot match a longer one.
  const int countA = static_cast<int>(std::min<std::size_t>(n, std::wcslen(a) + 1));
  const int countB = static_cast<int>(std::min<std::size_t>(n, std::wcslen(b) + 1));
  return CompareResult(CompareStringW(LOCALE_USER_DEFAULT, kNoCaseFlags, a, countA, b, countB));
}

void IntToText(std::int64_t value, wchar_t* destination) {
  const bool negative = value < 0;
  // Digits are produced from the magnitude; 19 characters at most, sign included.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
  const int maxDigits = negative ? 18 : 19;
  wchar_t digits[kIntTextCapacity];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && count < maxDigits);
  std::size_t out = 0;
  if (negative) destination[out++] = L'-';
  while (count > 0) destination[out++] = digits[--count];
  destination[out] = 0;
}

std::int64_t TextToInt(const std::wstring& text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == L'-';
  if (negative) ++i;
  // Unsigned arithmetic wraps like the original 64-bit accumulation without checks.
  std::uint64_t value = 0;
  for (; i < text.size() && IsDigitChar(text[i]); ++i) value = value * 10 + (text[i] - L'0');
  const auto accumulated = static_cast<std::int64_t>(value);
  if (negative && accumulated >= 0) return -accumulated;
  return accumulated;
}

bool WideToAnsi(const wchar_t* source, char* destination, std::size_t capacity) {
  if (capacity != 0) destination[0] = 0;
  const int converted = WideCharToMultiByte(CP_ACP, 0, source, -1, destination, static_cast<int>(capacity), nullptr,
                                            nullptr);
  if (capacity != 0) destination[capacity - 1] = 0;
  return converted != 0;
}

bool AnsiToWide(const char* source, wchar_t* destination, std::size_t capacity) {
  if (capacity != 0) destination[0] = 0;
  const int converted = MultiByteToWideChar(CP_ACP, 0, source, -1, destination, static_cast<int>(capacity));
  if (capacity != 0) destination[capacity - 1] = 0;
  return converted != 0;
}

bool WideToAnsi(const std::wstring& source, std::string& destination) {
  // A code unit takes at most two bytes in any ANSI code page; four leaves margin.
  std::vector<char> buffer(4 * source.size() + 1);
  const bool ok = WideToAnsi(source.c_str(), buffer.data(), buffer.size());
  destination = buffer.data();
  return ok;
}

bool AnsiToWide(const std::string& source, std::wstring& destination) {
  std::vector<wchar_t> buffer(2 * source.size() + 1);
  const bool ok = AnsiToWide(source.c_str(), buffer.data(), buffer.size());
  destination = buffer.data();
  return ok;
}

bool ExpandEnvVars(std::wstring& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return false;
  std::vector<wchar_t> buffer(needed);
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), needed);
  if (written == 0 || written > needed) return false;
  text = buffer.data();
  return true;
}

bool NextCommandWord(const std::wstring& line, std::size_t& position, std::wstring& word) {
  word.clear();
  while (position < line.size() && IsBlankChar(line[position])) ++position;
  if (position >= line.size()) return false;
  bool quoted = false;
  while (position < line.size()) {
    const wchar_t c = line[position];
    if (!quoted && IsBlankChar(c)) break;
    if (c == L'"') {
      if (position + 1 < line.size() && line[position + 1] == L'"') {
        word += L'"';
        position += 2;
      } else {
        quoted = !quoted;
        ++position;
      }
      continue;
    }
    word += c;
    ++position;
  }
  return true;
}

namespace {

enum class LineBreaks { Keep, ToCrLf };

// Makes every %s (with flags and width) name a wide text, whatever the C runtime's
// reading of a plain %s in wide print is; optionally turns bare LF into CR LF.
std::wstring RewriteTemplate(const wchar_t* format, LineBreaks lineBreaks) {
  std::wstring out;
  const std::size_t length = std::wcslen(format);
  out.reserve(length + 8);
  for (std::size_t i = 0; i < length; ++i) {
    const wchar_t c = format[i];
    if (c == L'%') {
      if (i + 1 < length && format[i + 1] == L'%') {  // a literal percent sign
        out += L"%%";
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < length && (IsDigitChar(format[end]) || format[end] == L'-')) ++end;
      if (end < length && format[end] == L's') {
        out.append(format + i, end - i);
        out += L"ls";
        i = end;
        continue;
      }
    } else if (c == L'\n' && lineBreaks == LineBreaks::ToCrLf && (i == 0 || format[i - 1] != L'\r')) {
      out += L'\r';
    }
    out += c;
  }
  return out;
}

int PrintToBuffer(wchar_t* destination, std::size_t capacity, const wchar_t* format, va_list arguments) {
  if (capacity == 0) return -1;
  const int written = _vsnwprintf(destination, capacity, format, arguments);
  if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
    destination[capacity - 1] = 0;
    return -1;
  }
  return written;
}

}  // namespace

int FormatToBufferV(wchar_t* destination, std::size_t capacity, const wchar_t* format, va_list arguments) {
  const std::wstring rewritten = RewriteTemplate(format, LineBreaks::Keep);
  return PrintToBuffer(destination, capacity, rewritten.c_str(), arguments);
}

int FormatToBuffer(wchar_t* destination, std::size_t capacity, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = FormatToBufferV(destination, capacity, format, arguments);
  va_end(arguments);
  return result;
}

std::wstring FormatTextV(const wchar_t* format, va_list arguments) {
  const std::wstring rewritten = RewriteTemplate(format, LineBreaks::ToCrLf);
  // 256 characters suit almost every message; growing by four reaches the limit in six
  // attempts (256 ... 262,144).
  std::wstring result(256, L'\0');
  for (;;) {
    va_list attempt;
    va_copy(attempt, arguments);
    const int written = PrintToBuffer(result.data(), result.size(), rewritten.c_str(), attempt);
    va_end(attempt);
    if (written >= 0 || result.size() > 65536) break;
    result.resize(result.size() * 4);
  }
  result.resize(std::wcslen(result.c_str()));
  return result;
}

std::wstring FormatText(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::wstring result = FormatTextV(format, arguments);
  va_end(arguments);
  return result;
}

bool IsSingleTextFormat(const wchar_t* format) {
  int textConversions = 0;
  for (const wchar_t* p = format; *p != 0; ++p) {
    if (*p != L'%') continue;
    ++p;
    if (*p == L'%') continue;
    if (*p != L's') return false;
    ++textConversions;
  }
  return textConversions == 1;
}
