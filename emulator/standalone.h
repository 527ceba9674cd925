// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The programmer working alone after an offline download: what one cycle
// reports, the counts kept over the cycles, and the checks the stored job
// must pass before a cycle may touch a chip.
#include "common/wusb.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// Refused: the cycle did not start (nothing stored, a damaged job, the host
// driving the programmer); no chip was touched and the cycle is not counted
// as passed or failed.
// Any other value but Ok is a failed cycle, named by the item that failed.
enum StandAloneResult {
    standAloneOk = 0,
    standAloneNoSettings,
    standAloneNoChip,
    standAloneErase,
    standAloneBlank,
    standAloneProgram,
    standAloneVerify,
    standAloneConfig,
    standAloneSecurity,
    standAloneBadRecord,
    standAloneChipId,
    standAloneBusy,
};

// How the stored job is started: the ISP/ATE control line, or a chip
// making contact in the socket.
enum class StandAloneStart { ateLine, chipInserted };

struct StandAloneCycle {
    uint32_t number = 0; // cycles run, counted from 1; 0 for a refusal
    int result = standAloneOk;
    std::string detail;          // what failed or why it was refused
    std::vector<uint8_t> serial; // the number the chip got, in address order; empty without numbering
    bool buzzer = false;         // the buzzer sounded (once for a pass, three times for a failure)
};

struct StandAloneStatus {
    uint32_t passed = 0;
    uint32_t failed = 0;
    uint32_t refused = 0;
    std::optional<StandAloneCycle> last;
};

// The start signal of the job stored in a settings area, nullopt when the
// area holds no offline job.
std::optional<StandAloneStart> storedJobStart(const uint8_t* record);

bool standAloneRefused(int result);
// "pass", "erase", "verify", "chip-id", ...: the word the reports use.
const char* standAloneResultName(int result);

// Why the stored job cannot run, or "" when it can. `user` is the user area
// (bytes past its end read 0xFF), `security` the 8 KiB security image.
std::string storedJobProblem(const uint8_t* record, uint32_t capacity, const std::vector<uint8_t>& user,
                             const uint8_t* security);

// One line for the control channel: "cycle=3 result=pass serial=0026 buzzer=on",
// with why="..." after a failure or refusal.
std::string describeCycle(const StandAloneCycle& cycle);
// "passed=3 failed=0 refused=0" followed by the last cycle, when there was one.
std::string describeStatus(const StandAloneStatus& status);

} // namespace emu
