// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// State of one command-line run that outlives a single command: the stop
// request from a signal, and the catalogue selection as stored on disk
// (a --chip choice is current for the run only and is never written back).
#include <cstdint>

// Set by SIGINT / SIGTERM (installed by cli_main); long waits end early.
bool cliStopRequested();
void cliRequestStop();
void cliClearStop();

// Remembers the stored selection of the loaded catalogue header.
void rememberStoredSelection();
// The ID-mismatch "Save": the chip's ID becomes the current device's
// catalogue ID and the catalogue is written with the stored selection
// (not this run's --chip choice). False when the catalogue was not written.
bool storeReadIdForRun(uint32_t chipId);
