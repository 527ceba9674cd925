// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping the emulator and its client on one CPU.
//
// Every usbdevfs ioctl of the client is a string of short socket messages
// between the client and the test bed's handler thread, each of which wakes
// the other side. When the two sit on different CPUs every wake-up is an
// inter-processor interrupt, which on a virtual machine costs more than the
// work it wakes; on one CPU it is a run-queue switch. Neither side ever has
// much to do while the other runs, so one CPU is no loss.
#include <string>

namespace emu {

// Limits the calling thread, and the threads and processes it starts from
// now on, to the CPU it is running on. Nothing changes when it may use one
// CPU only, or when the CPU cannot be told. Returns the CPU chosen, or -1
// when nothing changed; a reason in *why then.
int stayOnThisCpu(std::string* why = nullptr);

// Whether the environment asks to leave the CPUs alone:
// TORVA32_EMULATOR_PIN set to 0, no or off.
bool pinningTurnedOffByEnvironment();

} // namespace emu
