// The shell extension modules (context menu, drag and drop, property sheet) and, on
// Windows 11, the package that puts the product into the new Explorer context menu.
#pragma once

#include <array>
#include <string>

#include "common/settings_store.h"
#include "integration/integration_options.h"

// One of the two in-process modules.
struct ShellExtensionModule {
  const wchar_t* fileName;  // in the program folder
  const wchar_t* classId;
  const wchar_t* handlerName;  // names its keys under *, Folder, Drive and lnkfile
  RegistryView classKeyView;   // the view a program of the module's bitness reads
};

// In the order they are registered: the 64-bit module last, so that the shared drop
// handler keys end up naming it.
extern const std::array<ShellExtensionModule, 2> ShellExtensionModules;
inline constexpr std::size_t k32BitModule = 0;
inline constexpr std::size_t k64BitModule = 1;

// Registers the module when options.ShellExt holds, removes it otherwise. False when
// something failed.
[[nodiscard]] bool RegisterShellExtension(SettingsStore& store, const IntegrationOptions& options,
                                          const ShellExtensionModule& module);

enum class PackageAction { Install, InstallForAllExtensions, Remove };

// Runs the context-menu package installer ("-install", "-install -extall" or
// "-Uninstall"; removal waits up to 20 seconds) and records the action. False when the
// record could not be written.
[[nodiscard]] bool RunContextMenuPackage(SettingsStore& store, PackageAction action);
