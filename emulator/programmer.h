// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The emulated programmer: its firmware state (main core version, the
// chip-family application, the settings record last sent), its memory areas
// (user, work, core), the socket with one chip or none, long commands that
// answer late, serial numbering, and seeded fault injection. It is a USB
// function: front ends feed it the OUT byte stream in pieces of any size and
// take its IN output from the sink.
#include "emulator/chip.h"
#include "emulator/faults.h"
#include "emulator/nand_layout.h"
#include "emulator/programmer_replies.h"
#include "emulator/standalone.h"
#include "emulator/timing.h"
#include "emulator/usb_function.h"

#include "common/wusb.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace emu {

struct ProgrammerConfig {
    char hwKind = 'H';                          // H, N or A (see the versions reply)
    std::array<uint8_t, 3> coreDigits{4, 4, 7}; // running main core version, as the installed Main.core
    uint32_t capacity = defaultCapacity;        // user (offline) area in bytes
    std::string infoText = defaultInfoText;     // up to 10 characters
    std::string initialApp;                     // application preinstalled, "" = none
    double timeScale = 0.0;                     // 0 = every answer at once, 1 = as the hardware takes
    unsigned restartMs = 200;                   // time off the bus on a restart
};

struct TransferLogEntry {
    // Refused: a packet or data phase the firmware would not act on (its
    // note says why); it gets the refusal reply.
    enum Kind { Command, OutData, Reply, InData, Fault, Event, Refused };
    Kind kind;
    uint64_t exchange; // command packets counted from 1
    uint8_t cmdCode;
    uint8_t chipOp;
    size_t length;
    bool pass; // replies: whether the status passes
    std::string note;
};

class Programmer : public UsbFunction {
  public:
    explicit Programmer(ProgrammerConfig config = {});
    ~Programmer() override;
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    // ---- USB function ----------------------------------------------------
    ControlReply control(const UsbSetup& setup) override;
    bool bulkOut(const uint8_t* data, size_t len) override;
    bool attached() const override;
    void setInSink(InSink sink) override;
    void busReset() override;
    uint32_t attachCount() const override;

    // ---- socket ----------------------------------------------------------
    void insertChip(std::unique_ptr<Chip> chip);
    std::unique_ptr<Chip> removeChip();
    bool hasChip() const;
    // Runs f on the chip (nullptr for an empty socket) under the model's lock.
    void withChip(const std::function<void(Chip*)>& f);
    // Pins that make no contact (pin-code bits); 0 = all good.
    void setBadPins(uint8_t mask);
    // A fixed pin code for the next pin checks; nullopt = from the socket.
    void setPinCode(std::optional<uint8_t> code);

    // ---- bus -------------------------------------------------------------
    void unplug();
    void replug();

    // ---- run-time settings -----------------------------------------------
    void setTimeScale(double scale);
    // Resets the exchange count; false with a message on a bad script.
    bool setFaultScript(const std::string& script, std::string* error = nullptr);

    // ---- working alone ---------------------------------------------------
    // What the programmer does on its own start signal (the ISP/ATE line or
    // a chip put in the socket) after an offline download: the items of the
    // settings record stored at 0x08008000 (ID check, erase in the stored
    // mode, blank check, program, verify, configuration, security registers)
    // on the chip in the socket, from the image in the user area and the
    // security image at 0x08004000, with serial numbering. A job that is not
    // stored whole is refused before any chip is touched. Every cycle is
    // counted and the last one kept.
    StandAloneCycle runStandAloneCycle();
    int runStandAlone(); // the result of runStandAloneCycle()
    StandAloneStatus standAloneStatus() const;
    // The start signal of the stored job; nullopt when none is stored.
    std::optional<StandAloneStart> storedJobStart() const;

    // ---- inspection ------------------------------------------------------
    std::vector<TransferLogEntry> transferLog() const;
    void clearLog();
    uint64_t exchanges() const;
    uint64_t refusals() const; // packets and data phases refused since the start
    bool chipPrepared() const;
    std::vector<uint8_t> settings() const; // last settings record received, empty before
    std::array<uint8_t, 3> coreDigits() const;
    std::string appName() const; // "" when the area holds no image
    // Reads the programmer's memory: user area from 0, internal flash from
    // 0x08000000. Bytes outside both read as 0xFF.
    std::vector<uint8_t> readMemory(uint32_t addr, size_t len) const;
    std::vector<uint8_t> serialCounter() const; // next value in address order
    uint32_t serialChipsNumbered() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct OutItem {
        std::vector<uint8_t> data;
        bool zlp;
    };
    struct Timed {
        Clock::time_point due;
        uint64_t epoch;
        std::function<void()> fn;
    };
    enum class DataPhase { None, ChipWrite, SecWrite, UserWrite, CoreWrite, Settings, Discard };
    // One OUT transfer (or the rest of one) that came while an answer was
    // pending; shortEnd: it ended with a short packet.
    struct HeldTransfer {
        std::vector<uint8_t> bytes;
        bool shortEnd;
    };

    // Parsing, all with m_ held.
    void feed(const uint8_t* data, size_t len, bool shortEnd, bool& stall);
    void feedHeld();
    void endOfTransfer();
    void command();
    void chipCommand();
    void dataDone();
    void finishChipWrite(std::vector<uint8_t> block);
    void finishUserWrite(const std::vector<uint8_t>& block);
    void finishCoreWrite(const std::vector<uint8_t>& block);

    // Output, all with m_ held.
    std::vector<uint8_t> newReply(bool pass);
    void emitReply(std::vector<uint8_t> reply);  // a reply that carries no result
    void emitResult(std::vector<uint8_t> reply); // the reply that carries the result
    void emitRefusal(bool result = true);        // the error status
    void refuse(const char* why);                // a packet the firmware does not act on
    void refuseData(const char* why);            // a data phase it does not act on
    void emitData(std::vector<uint8_t> data);
    void emit(std::vector<uint8_t> data, bool zlp);
    void answerLater(double ms);
    void drain(); // without m_
    void log(TransferLogEntry::Kind kind, size_t len, bool pass, std::string note);

    // Firmware and areas.
    bool coreAddr(uint32_t start, uint32_t end, bool write) const;
    bool workAddr(uint32_t start, uint32_t end) const;
    uint8_t* flashAt(uint32_t addr);
    void userEnsure(uint64_t end);
    std::string appNameLocked() const;
    void restart(bool toBoot);
    void detachLocked(unsigned backAfterMs);
    void schedule(double ms, std::function<void()> fn, bool keepOverDetach = false);
    void timerLoop();

    // Chip helpers.
    const char* prepareRefusal() const;
    const char* chipRefusal() const;
    const char* arrayRefusal() const; // chipRefusal, and for the main array the record's size
    uint8_t supplyVoltage() const;    // tenths of a volt on the chip
    bool chipAnswers() const;         // the chip in the socket talks back
    const wusb_def* record() const;
    TimingModel timing() const; // of the chip in the socket with the settings
    void takeTime(double ms);   // the exchange answers after ms at time scale 1
    uint8_t chipType() const;
    // SPI NAND: the layout of the record the chip was prepared with.
    void prepareNandLayout();
    const NandLayout* preparedNandLayout() const;
    int64_t eraseNand(uint32_t start, uint32_t end, bool onlyNonBlank);
    // Erase of the units of [start, end) that are not blank, on a part that
    // is not NAND, with the addresses wrapped at the chip size as its
    // decoder does; the bytes erased, or -1.
    int64_t eraseWrapped(uint32_t start, uint32_t end);
    // True when [start, end) of the erase area is blank; else false with the
    // first byte that is not in at.
    bool blankNand(uint32_t start, uint32_t end, uint32_t& at) const;
    void readChipBlock(uint32_t start, uint8_t* out, size_t len) const;
    bool writeChipBlock(uint32_t start, const uint8_t* data, size_t len);
    void settingsReceived();
    void serialSync(const wusb_def& record);
    void applySerial(uint32_t start, std::vector<uint8_t>& block);
    void advanceSerial();
    StandAloneCycle standAloneCycleLocked();

    ProgrammerConfig cfg_;
    mutable std::mutex m_;
    std::condition_variable timerCv_;
    std::thread timer_;
    bool stopping_ = false;
    std::vector<Timed> timers_;
    uint64_t epoch_ = 0; // bumped when the device leaves the bus

    InSink sink_;
    std::deque<OutItem> outbox_;
    bool draining_ = false;
    std::thread::id drainer_;
    std::condition_variable drainCv_;
    std::atomic<bool> attached_{true};
    std::atomic<uint32_t> attachCount_{1};

    // Parser
    std::vector<uint8_t> cmd_;
    std::array<uint8_t, 64> pkt_{};
    DataPhase phase_ = DataPhase::None;
    size_t expect_ = 0;
    std::vector<uint8_t> data_;
    bool busy_ = false;              // a late answer is pending
    std::deque<HeldTransfer> held_;  // OUT transfers that came while busy
    bool discardFinal_ = false;      // a refused data phase ends with the refusal reply
    std::vector<OutItem> lateBatch_; // output of the current exchange held back
    double lateMs_ = -1;             // >= 0 while the current exchange answers late
    std::array<uint8_t, 64> lastReply_{};

    // Faults of the current exchange
    FaultScript faults_;
    uint64_t exchange_ = 0;
    uint8_t curCmd_ = 0, curOp_ = 0;
    bool fDrop_ = false, fNoPass_ = false, fCorrupt_ = false, fIdFail_ = false;
    unsigned fDelayMs_ = 0;
    std::deque<TransferLogEntry> log_;

    // Firmware and memory
    std::vector<uint8_t> flash_; // internal flash from 0x08000000
    std::vector<uint8_t> user_;  // user area, grown on use, 0xFF beyond
    std::array<uint8_t, 3> digits_;
    std::vector<uint8_t> settings_;
    wusb_def record_{}; // settings_ as the record, valid when settings_ is whole
    uint8_t workVoltage_ = 0;
    uint64_t refusals_ = 0;

    // Socket
    std::unique_ptr<Chip> chip_;
    bool prepared_ = false;                // ObjInit passed and no ObjUnInit, new record or chip change since
    std::optional<NandLayout> nandLayout_; // SPI NAND: of the record at ObjInit
    const char* nandLayoutWhy_ = nullptr;  // why the record has none
    uint8_t badPins_ = 0;
    std::optional<uint8_t> pinOverride_;

    // Serial numbering
    std::vector<uint8_t> serialKey_;
    bool serialOn_ = false;
    bool serialMsbFirst_ = false;
    uint32_t serialAddr_ = 0;
    uint32_t serialStep_ = 1;
    std::vector<uint8_t> serialValue_;
    bool serialWritten_ = false;
    uint32_t serialCount_ = 0;

    // Working alone
    StandAloneStatus alone_;
    bool aloneArmed_ = false; // a settings area write since the last settings record sent
};

} // namespace emu
