// Takes away everything setup registered, and every per-user setting of the product.
#pragma once

void RemoveIntegration();
