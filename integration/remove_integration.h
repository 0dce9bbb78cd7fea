// Takes away everything setup registered, and every per-user setting of the product.
#pragma once

#include "common/settings_store.h"

// False when something could not be removed; the run's status lists what.
[[nodiscard]] bool RemoveIntegration(SettingsStore& store);
