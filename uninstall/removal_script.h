// The self-removal script: a batch file that cmd runs once this process has ended, to
// delete the program file and the installation folder, which a running program cannot
// delete itself.
//
// An elevated run hands the script to an elevated cmd, so nothing that an unelevated
// process could change may decide what runs: the interpreter is the system folder's
// cmd.exe (not COMSPEC, which the user's environment sets), started with /d (no AutoRun
// commands), and the script is a new file under a name nobody can predict, which only
// Administrators and SYSTEM may change, in a folder where nobody else may delete or
// rename it. Every path in it is written
// so that cmd reads exactly that path: in the OEM code page cmd reads batch files in,
// without best-fit substitutes (a fullwidth quote or ampersand would otherwise become
// a real one), percent signs doubled, and always inside quotes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

enum class ScriptWarning { Omitted, Included };

// `path` as cmd reads it from the script in `codePage`, with its percent signs
// doubled; none when a character has no exact form in that code page.
std::optional<std::string> PathForScript(const std::wstring& path, UINT codePage);

// The same, else the path's short form when that one has an exact form; none when
// neither has.
std::optional<std::string> WritablePathForScript(const std::wstring& path, UINT codePage);

// The paths the script names, each already in its written form.
struct ScriptTargets {
  std::string program;
  std::string folder;
  std::string ping;  // the system folder's ping.exe, which makes the pause between attempts
};

// The paths for the OEM code page, or none when one of them cannot be written.
std::optional<ScriptTargets> ScriptTargetsFor(const std::wstring& program, const std::wstring& folder);

// The script's bytes, lines ending in CR LF.
std::string UninstallScriptBytes(const ScriptTargets& targets, DWORD processId, ScriptWarning warning);

enum class Elevation { Standard, Elevated };

// The access list of an elevated run's script, in the system's descriptor language:
// full control for SYSTEM and Administrators, nothing for anyone else, and nothing
// inherited from the folder that holds it.
inline constexpr wchar_t kScriptAccess[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Writes the script as a new file under a name nobody can predict: in the Windows
// folder's "Temp" with kScriptAccess when elevated (users may create files there but
// not delete or rename those of others), in the user's temporary folder otherwise.
// Its path, or none; failures are logged and recorded.
std::optional<std::wstring> WriteScript(Elevation elevation, const std::string& bytes);

// Writes a new file at `path` (never over one that is there) with the access list of
// `elevation`; a file cut short is deleted again. Failures are logged and recorded.
[[nodiscard]] bool WriteNewScriptFile(const std::wstring& path, Elevation elevation, const std::string& bytes);

// Starts the script hidden with the system's cmd.exe, in the folder that holds the
// script. A script that cannot be started is deleted again; failures are logged and
// recorded.
void StartScript(const std::wstring& script);

// The "wait" switch: "wait=<process id>" waits for that process to end, when it runs
// this same program file, for at most a minute; a bare "wait" pauses two seconds.
void WaitAsTheSwitchSays(const wchar_t* switchText);
