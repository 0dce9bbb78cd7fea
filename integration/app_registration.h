// The machine-wide registration of the product: App Paths (start by name), the
// registered-application capabilities (default-programs settings) and the
// Add/Remove Programs entry that points back to this program.
#pragma once

#include <string>

#include "integration/integration_options.h"

inline constexpr wchar_t kAppPathsKey[] = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KalQOX.exe";
inline constexpr wchar_t kUninstallKey[] =
    L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KalQOX archiver";
inline constexpr wchar_t kRegisteredApplicationsKey[] = L"\\Software\\RegisteredApplications";

// The product's version: 7.00, a pre-release number, for 64-bit Windows.
inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 0;
inline constexpr int kPreRelease = 3;

// "7.00 beta 3 64-bit", with the two words localized.
std::wstring VersionText();

// The main program and its folder (a drive root keeps its backslash).
std::wstring MainProgramPath();
std::wstring ProgramFolder();

// Writes App Paths in both registry views and "exe64". False, having written nothing
// else, when the first write is refused: the process lacks machine-wide rights.
bool WriteAppPaths();

enum class RegistrationAction { Register, Remove };

// Both shell extension modules, then the registered-application entries; removal also
// deletes the whole machine-wide product key.
void RegisterApplication(RegistrationAction action, const IntegrationOptions& options);

// The Add/Remove Programs entry.
void WriteUninstallEntry();
