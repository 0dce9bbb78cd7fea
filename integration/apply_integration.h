// Turns saved integration choices into every registration, in a fixed order.
#pragma once

#include "common/settings_store.h"
#include "integration/integration_options.h"
#include "integration/registration_table.h"

// NoRights when the process lacks machine-wide rights (App Paths or the file types were
// refused): nothing after the refusal is written. Incomplete when some registration
// failed; the run's status lists what.
[[nodiscard]] StepResult ApplyIntegration(SettingsStore& store, const IntegrationOptions& options);
