// The log a run writes when asked ("/log"): what ran, where and with which rights, then
// (from the store and the uninstall job) every change, and the exit code.
#pragma once

#include "uninstall/switches.h"

// Opens the log the switches asked for and writes its header; nothing without "/log".
void StartRunReport(const SwitchRequests& requests);
// Writes the exit code and closes the log.
void EndRunReport(int exitCode);
