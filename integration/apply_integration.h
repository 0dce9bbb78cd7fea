// Turns saved integration choices into every registration, in a fixed order.
#pragma once

#include "integration/integration_options.h"

// False when the process lacks machine-wide rights (App Paths or the file types were
// refused); nothing after the refusal is written.
bool ApplyIntegration(const IntegrationOptions& options);
