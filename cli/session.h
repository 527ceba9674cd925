// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the engine for the command line: the worker and its
// connection poll on a clock of our own, the answers to the worker's
// questions from the options, and posting a command the way the window
// does (precheck, pre-operation check, post) while the message lines and
// the progress are printed.
#include "engine/front_end.h"
#include "engine/ms_clock.h"
#include "engine/prompts.h"
#include "options.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class Printer;

// The worker's questions, answered from the command line's options.
class CliPrompts : public EnginePrompts {
  public:
    CliPrompts(const CliOptions& options, Printer& printer) : opt_(options), printer_(printer) {}
    bool confirmCoreUpdate(const VersionPrompt& prompt) override;
    void coreNotUpgradable(const VersionPrompt& prompt) override;
    uint8_t idMismatch(uint32_t chipId, uint32_t libraryId) override;
    uint8_t pinFailure(uint8_t pinCode) override;

    bool updateStarted() const { return updateStarted_.load(); }
    // The connection (usbConnectionsMade) the last agreed update went over.
    uint32_t updateConnection() const { return updateConnection_.load(); }
    // Starts a fresh count of pin retests (one per sequence).
    void resetPinRetries() { pinTries_.store(0); }

  private:
    const CliOptions& opt_;
    Printer& printer_;
    std::atomic<bool> updateStarted_{false};
    std::atomic<uint32_t> updateConnection_{0};
    std::atomic<unsigned> pinTries_{0};
};

struct CommandOutcome {
    bool posted = false;       // false: a check refused (lines printed)
    bool noProgrammer = false; // the programmer went away before taking it
    bool interrupted = false;  // SIGINT / SIGTERM: the worker was stopped
    uint32_t code = 0;         // usb_send_func_ret
    double seconds = 0;
};

class EngineSession {
  public:
    EngineSession(const CliOptions& options, Printer& printer);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Starts the clock and the worker and waits for the programmer (and a
    // firmware update, when one was agreed). False after the time-out.
    bool start();
    // start failed because --update-firmware yes found no versions to check.
    bool updateCheckFailed() const { return updateCheckFailed_; }
    void stop();

    // Precheck, pre-operation check, post (the steps kind leaves out are
    // left out); then prints the lines and the progress until the mailbox
    // is empty and every line is out.
    CommandOutcome run(uint32_t code, FrontEndPostKind kind = FrontEndPostKind::operation);
    // The offline download as the window's dialog starts it (its settings,
    // its start tests, the pre-operation check, the post), then followed as
    // run does. status is the dialog's status line for the start.
    CommandOutcome runOfflineDownload(FrontEndLine& status);
    // The checks of run without the post: detection reads the ID after
    // them, mass production sends its settings once.
    bool preOperationCheck();
    // Prints the message lines not shown yet.
    void drainLines();
    // Waits for a connection for at most the time-out; false when none.
    bool waitConnected(double seconds);

    CliPrompts& prompts() { return prompts_; }

  private:
    CommandOutcome wait(uint32_t code);

    const CliOptions& opt_;
    Printer& printer_;
    CliPrompts prompts_;
    MsClock clock_;
    bool started_ = false;
    bool updateCheckFailed_ = false;
};

// Serial numbering for this run: settings and the value in the buffer.
// False with a reason when the number does not fit the chip's rules.
bool applySerial(const SerialNumbering& numbering, uint32_t quantity, std::string& reason);
