// Wide text routines: character classes, bounded copies, comparison, numbers, code-page
// conversion, environment expansion, command-line words and formatted print.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Character classes look at the plain code unit only.
bool IsDigitChar(wchar_t c);
bool IsBlankChar(wchar_t c);    // space and tab; line breaks are not blanks
bool IsAsciiLetter(wchar_t c);  // A-Z and a-z, no other script
wchar_t UpperAscii(wchar_t c);
wchar_t UpperCharLocale(wchar_t c);  // the user's locale, as CharUpperW maps it

// Copies at most capacity - 1 characters and terminates; capacity 0 writes nothing.
void CopyBounded(wchar_t* destination, const wchar_t* source, std::size_t capacity);
void CopyBounded(char* destination, const char* source, std::size_t capacity);

// Size of the narrow key buffers that AppendBounded works on.
inline constexpr std::size_t kKeyBufferCapacity = 100;
// Appends to a kKeyBufferCapacity-character narrow buffer while it has room.
void AppendBounded(char* destination, const char* source);

// Position of the first character of `text` that occurs in `set`; none for an empty set.
std::optional<std::size_t> FindCharInSet(const wchar_t* text, const wchar_t* set);

// Locale-aware, case-insensitive comparison: -1, 0, +1, or -2 when the platform fails.
int CompareNoCase(const wchar_t* a, const wchar_t* b);
int CompareNoCase(const std::wstring& a, const std::wstring& b);
// The same over the first n characters (the terminator takes part in a shorter text).
int CompareNoCasePrefix(const wchar_t* a, const wchar_t* b, int n);

// Decimal text of a signed 64-bit value into a buffer of at least kIntTextCapacity.
inline constexpr std::size_t kIntTextCapacity = 20;
void IntToText(std::int64_t value, wchar_t* destination);
// Reads an optional '-' and decimal digits from the start of `text`.
std::int64_t TextToInt(const std::wstring& text);

// Conversion through the ANSI code page. On failure the output is still terminated.
bool WideToAnsi(const wchar_t* source, char* destination, std::size_t capacity);
bool AnsiToWide(const char* source, wchar_t* destination, std::size_t capacity);
bool WideToAnsi(const std::wstring& source, std::string& destination);
bool AnsiToWide(const std::string& source, std::wstring& destination);

// Expands %NAME% references in place; false (text unchanged) on any failure.
bool ExpandEnvVars(std::wstring& text);

// Takes the next word of a command line from `position` on (quotes removed, "" gives
// one literal quote). False when only blanks remain.
bool NextCommandWord(const std::wstring& line, std::size_t& position, std::wstring& word);

// Formatted print in which %s always takes a wide text. Returns the length written, or
// -1 when the text did not fit (the buffer then holds its first capacity - 1
// characters) or the capacity is 0.
int FormatToBuffer(wchar_t* destination, std::size_t capacity, const wchar_t* format, ...);
int FormatToBufferV(wchar_t* destination, std::size_t capacity, const wchar_t* format, va_list arguments);

// The longest text FormatText returns.
inline constexpr std::size_t kFormatTextLimit = 262143;
// Formats into a new string after rewriting the template (wide %s, bare LF to CR LF).
std::wstring FormatText(const wchar_t* format, ...);
std::wstring FormatTextV(const wchar_t* format, va_list arguments);

// True when `format` converts exactly one %s and otherwise holds only %% pairs: the
// only shape a translated message that takes one text argument may have.
bool IsSingleTextFormat(const wchar_t* format);
