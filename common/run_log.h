// The run's log, asked for with the switch "/log": plain text in UTF-8 with a byte-order
// mark, one line an event. Each line is written at once, so the log of a run that was
// killed ends where the run did. Writing the log never changes the run's outcome: a log
// that cannot be written is simply left out.
#pragma once

#include <windows.h>

#include <string>

// Creates (or replaces) the log file; later lines go to it. False when it cannot.
bool OpenRunLog(const std::wstring& path);
bool IsRunLogOpen();
void CloseRunLog();

// Appends one line (nothing when no log is open).
void LogLine(const std::wstring& text);
// "<what>: ok", or "<what>: failed, error <code> (<system's text>)".
void LogResult(const std::wstring& what, LONG code);

// A failure of the run: in its log, and in its record (RunStatus) under `target`.
void LogFailure(const std::wstring& what, const std::wstring& target, LONG code);
