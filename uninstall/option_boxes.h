// The setup dialog's check boxes and the integration choices they show.
#pragma once

#include <windows.h>

#include "common/settings_store.h"
#include "integration/integration_options.h"

// Shows the choices; the shell-extension box is usable only while the store's
// integration switch is on, and the menu boxes only while the shell extension is chosen.
void OptionsToDialog(SettingsStore& store, HWND dialog, const IntegrationOptions& in);
void OptionsFromDialog(HWND dialog, IntegrationOptions& out);
// Ticks all association boxes, or clears them all when every one is ticked.
void ToggleAllAssociations(HWND dialog);
