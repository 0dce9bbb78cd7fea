// The check before either job: without the rights for its machine-wide part, a job
// changes nothing at all.
#pragma once

#include "uninstall/switches.h"

// True when the jobs may run. Otherwise an interactive run has offered to start itself
// again with elevation (once: the new instance never asks again) and taken its exit
// code, or said why it stops; a silent run ends with the "no rights" code and no window.
bool PassRightsGate(const SwitchRequests& requests);
