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

// True once usb_Colse asked the worker to end; long loops stop between blocks.
bool engine_stop_requested();
