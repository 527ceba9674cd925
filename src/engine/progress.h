// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress value an operation sets at its step boundaries. The store goes
// to usb_progress_value (which the window polls and may animate on its own);
// an observer, when one is installed, sees every value the worker sets, for
// front ends that print progress and for tests that check the steps.
#include <cstdint>
#include <functional>

using ProgressObserver = std::function<void(uint32_t value)>;
// Install before the worker runs a command; nullptr removes it.
void setProgressObserver(ProgressObserver observer);
void set_progress(uint32_t value);

// True once the worker was asked to end (usb_stop or usb_Colse); long loops
// stop between blocks and leave the chip released.
bool engine_stop_requested();
// True once usb_Colse asked: the waits for a long command's final reply end
// too. After usb_stop alone they are awaited, since the programmer answers
// nothing else before that reply.
bool engine_shutdown_requested();
