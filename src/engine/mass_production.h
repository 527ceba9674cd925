// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mass production without any window: the loop that waits for a chip in the
// socket, starts the automatic sequence on it, counts its result once and
// waits for its removal, and the probe that tells whether the programmer
// answers and a chip sits in the socket. The window's 800 ms timer and the
// command line's mass command both drive this loop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// What a tick asks the front end to do, in this order.
enum class MassAction {
    clearWindow,
    switchOnLine, // red "Mass program Switch = ON!"
    insertLine,   // green "Please Insert The chip!"
    removeLine,   // green "Please Remove The chip!"
    busyLine,     // red "usb now busy.."
    post11,       // start the timer, post the automatic sequence
    countOk,
    countFail,
    showAgainFrom1, // message list shownCount = 1
};

struct MassProduction {
    uint8_t mass_program_Flag = 0;
    uint8_t mass_program_num_Flag = 0;
    uint8_t mass_pro1_Flag = 0;
    uint8_t mass_pro2_Flag = 0;
    uint8_t mass_pro_ok_Flag = 0;

    void switchOn();
    void switchOff();
    // The post that post11 asked for was refused (nothing runs): the loop
    // waits for a chip again, as after switching on.
    void postRefused();

    // The two probes are asked only while the mailbox is empty.
    struct Link {
        bool connected = false;
        bool mailboxEmpty = true;
        bool allLinesShown = true;
        uint32_t lastResult = 0;
        std::function<bool()> statusOk;    // status query
        std::function<bool()> chipPresent; // pin query
    };
    // One tick of the loop. A chip's count comes before its remove prompt.
    std::vector<MassAction> tick(const Link& link);
};

// One probe: the status query, then (when it passed) the pin query, judged
// for the chip type given. The link is taken for at most linkWaitMs; a link
// held longer by the worker counts as a status query that did not answer.
struct MassProbeResult {
    bool statusOk = false;
    bool chipPresent = false;
};
MassProbeResult massProbeNow(uint8_t chipType, unsigned linkWaitMs);

// The probe on a thread of its own, so that a window's timer never waits
// for the programmer: start() begins one probe (none while one is under
// way), take() hands over its result once it has finished.
class MassProbe {
  public:
    static constexpr unsigned linkWaitMs = 200;
    MassProbe() = default;
    ~MassProbe();
    MassProbe(const MassProbe&) = delete;
    MassProbe& operator=(const MassProbe&) = delete;

    void start(uint8_t chipType);
    // The finished probe's result; nothing while it runs or when none was started.
    std::optional<MassProbeResult> take();
    // Waits for a probe under way and drops its result.
    void discard();

  private:
    std::thread thread_;
    std::atomic<bool> finished_{false};
    MassProbeResult result_;
};
