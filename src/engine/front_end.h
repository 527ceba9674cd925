// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every front end does around the engine, without any window: the load
// sequence of the catalogue and the companion files, the refresh after the
// current chip changed, the command precheck, the pre-operation check before
// posting, the ID result after a read-ID command and the chip presence test
// of mass production. The window program and the command line share these,
// so both put the same settings into the programmer.
#include "common/bilingual.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A line for the user in both languages (UTF-8), with its colour class.
struct FrontEndLine : Bilingual {
    uint8_t state = 0;    // 0 normal (green), 1 failure (red), 2 warning (yellow-green)
    const char* key = ""; // stable name of the line for machine-readable output

    FrontEndLine() = default;
    FrontEndLine(std::string en, std::string zh, uint8_t lineState = 0, const char* lineKey = "")
        : Bilingual{std::move(en), std::move(zh)}, state(lineState), key(lineKey)
    {
    }
    FrontEndLine(Bilingual text, uint8_t lineState = 0, const char* lineKey = "")
        : Bilingual(std::move(text)), state(lineState), key(lineKey)
    {
    }
};

struct AppDirChoice;
// What a front end says about the application directory it chose: where it
// is when it is the user's data folder, that the first start filled it, or
// why it could not be filled.
std::vector<FrontEndLine> front_end_app_dir_lines(const AppDirChoice& choice);

enum class FrontEndLoadStep : uint8_t { ok, deviceFile, appFile, mainCore, configFile };

struct FrontEndLoad {
    FrontEndLoadStep failed = FrontEndLoadStep::ok;
    // The failing step's message first (red), then its reason; the
    // register-count warning (yellow-green).
    std::vector<FrontEndLine> lines;
    std::string bufferSum; // the buffer checksum box once the sums were taken, else ""
    bool ok() const { return failed == FrontEndLoadStep::ok; }
};

// Forgets what the last start-up or chip change found (with engine_reset).
void front_end_reset();

// The catalogue alone, after work.appDir is set: the header cleared, the
// device file read, the stored language taken. The first step of the
// start-up load, for commands that need no programmer files.
FrontEndLoad front_end_load_catalogue();

// The start-up load, after work.appDir is set: catalogue, application image,
// main core, register description (chips with registers, then their default
// values), settings derivation, vendor NAND values, register bit names, the
// buffer fill for the chip and its checksums. Stops at the first failing
// file; the worker must not be started then.
FrontEndLoad front_end_load();

// After a selection commit: application image (a missing one is reported
// and the change goes on), register description (a missing one stops the
// change before the settings are derived; the register-count check, the bit
// names and the sums still follow), derivation, NAND values, bit names,
// buffer fill and checksums. Marks the change for the worker's firmware
// check (Usb_devChangeDownLoadFalg).
FrontEndLoad front_end_chip_change();

// After a selection dialog closed without committing a chip: what follows
// every selection all the same. The firmware check marked, the programming
// areas set up again, the buffer refilled for the chip, the register-count
// check, the bit names and the checksums.
FrontEndLoad front_end_chip_kept();

// The last connection attempt found the programmer but this user may not
// open it (the device node's permissions; the udev rule is missing).
bool front_end_programmer_inaccessible();
// The red line for that state, naming the udev rule to install, and the
// short form for the window's status bar.
FrontEndLine front_end_access_line();
FrontEndLine front_end_access_status();

// Command precheck: 0 a command may be posted; 1 not connected, 2 the
// mailbox is busy, 3 the status query failed, with the red reason in why.
// takeLink, when given, runs before the status query and gets the link for
// the caller (a window that must not wait for the worker); false counts as
// a status query that did not answer.
uint32_t front_end_precheck(FrontEndLine* why = nullptr, const std::function<bool()>& takeLink = {});

// The red line of something refused because a command is in the mailbox:
// the precheck's result 2, also used for every other action that would
// change the buffer, the chip or the settings under the running command.
FrontEndLine front_end_busy_line();

// Before posting: true with a warning line when the command writes the
// security registers from the buffer (Write Security Register; Program and
// the automatic run's program item while the area is selected) and the area
// holds bytes that did not come from the file now loaded.
bool front_end_sec_reg_warning(uint32_t code, FrontEndLine& line);

struct FrontEndPost {
    uint32_t precheck = 0; // front_end_precheck's result
    uint32_t preop = 0;    // check_app_work_download's result; 2 also for noAppImage
    bool ready = false;    // every check passed (and the code was posted, unless checksOnly)
    bool posted = false;
    bool noAppImage = false; // refused: the current chip's application image did not load
    FrontEndLine why;        // the reason of the refusal (precheck or noAppImage)
};
// Where a front end's post leaves out a step of the sequence.
enum class FrontEndPostKind : uint8_t {
    operation,  // every step, then the code into the mailbox
    checksOnly, // every check, nothing posted: the detection dialog's ID read
                // follows on the link takeLink took
    // The mass-production loop has just asked the status (its probe), and
    // the automatic sequence goes without the pre-operation check unless the
    // programmer lacks this job's settings (settingsRecordCurrent: the first
    // chip, a change of chip, items or settings, a programmer found anew);
    // the application image and the empty mailbox are still checked.
    massProduction,
};
// Refused at once while the current chip's application image is missing
// (the image buffer still holds the one of the chip before). Then the
// precheck, the pre-operation check (writes the application when needed,
// always sends the settings record, starts the message list), then the code
// into the empty mailbox. Nothing is posted when a check fails. beforePosting
// runs between the check and the post: the worker restarts the message list
// when it takes the code, so a front end shows the check's lines there.
// takeLink as for front_end_precheck.
FrontEndPost front_end_post(uint32_t code, const std::function<void()>& beforePosting = {},
                            const std::function<bool()>& takeLink = {},
                            FrontEndPostKind kind = FrontEndPostKind::operation);

// The detection's ID read, on a link the caller holds: prepare the chip,
// read the ID with the JEDEC command and, when that fails, with the 0x90
// command, take the ID from the reply, release the chip. read is false when
// both commands failed; prepared false when the chip could not be prepared.
struct DetectedId {
    bool prepared = false;
    bool read = false;
    uint32_t id = 0;
};
DetectedId front_end_detect_id();

// The 24-bit chip ID of the last read-ID command (byte 32 lowest).
uint32_t front_end_last_id();
// The line the window shows after a read-ID command: "read device id
// error!" when ret is not 0, else whether the ID matches devi.chipId.
FrontEndLine front_end_id_result(uint32_t ret, uint32_t chipId);

// A chip in the socket, by the pin query: the query passed and the pin code
// is 0xFF (0xF8 too for I2C EEPROMs); never for MCUs.
bool chipPresentByPins(bool querySucceeded, uint8_t pinCode, uint8_t chipType);
// Sends the pin query and applies the rule above, for the current chip or
// for the chip type given (a caller off the window's thread passes the type
// it was asked about).
bool front_end_chip_present();
bool front_end_chip_present(uint8_t chipType);

// What the device record offers the operation items (devi fields of the
// same names).
struct ChipOps {
    uint8_t chipType = 0;
    uint8_t opErase = 0, opBlank = 0, opProgram = 0, opVerify = 0;
    uint8_t configRegCount = 0;
    uint8_t secRegPresent = 0;
    uint8_t opWriteConfig = 0; // written for SPI chips: 1 when the chip has configuration registers
};
struct device_def;
struct wusb_def;
ChipOps chipOpsOf(const device_def& d);

// The Auto tab's operation items for the chip: erase, program and verify as
// the record offers them, blank check and register writing off, no erase
// for I2C EEPROMs, the security registers only for SPI chips that have
// them. False, changing nothing, for a chip type without these items (MCUs).
bool front_end_operation_items(ChipOps& d, wusb_def& w);

// The Auto tab's items the chip offers, the boxes the window enables: erase
// and blank check for every chip type but I2C EEPROMs, program and verify
// as the record offers them, register writing for SPI chips with
// configuration registers, the security registers for SPI chips that have
// them. None for a chip type without these items (MCUs).
struct OfferedItems {
    bool erase = false, blank = false, program = false, verify = false;
    bool writeConfig = false, secReg = false;
};
OfferedItems front_end_offered_items(const ChipOps& d);

// The Setting tab's programming areas: the main array always; the security
// registers and the configuration registers of SPI chips as the Auto tab's
// items have them, never for other chips; the SPI bus width of SPI chips the
// first one of their list, standard SPI (0 for the others).
void front_end_setting_areas(wusb_def& w);

// The job settings for a new chip: the operation items (the record's
// opWriteConfig follows them), the programming areas and the SPI clock. At
// start-up the clock is the stored one; on a chip change it stays as the
// user set it. An unknown code becomes the normal clock.
void front_end_default_items(bool startUp);
