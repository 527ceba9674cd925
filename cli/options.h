// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: global options, the command and its arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SerialNumbering {
    uint32_t addr = 0;
    uint8_t size = 0;
    uint32_t step = 0;
    std::vector<uint8_t> value; // most significant byte first, size bytes
    uint8_t byteOrder = 0;      // 0 least significant byte first, 1 most
};

enum class IdMismatch : uint8_t { abort, skip, save };
enum class PinsFail : uint8_t { retest, cancel, ignore };

struct CliOptions {
    std::string appDir;              // empty: the current folder, or the user's data folder
    std::string chip;                // "" = the catalogue's current chip
    std::optional<uint8_t> language; // 0 English, 1 Chinese
    bool json = false;
    bool updateFirmware = false;
    IdMismatch onIdMismatch = IdMismatch::abort;
    PinsFail onPinsFail = PinsFail::cancel;
    unsigned pinRetries = 3;
    double timeoutSeconds = 5;
    std::string devicePath;               // --device: the programmer at this bus path; "" = the first
    std::vector<std::string> devicePaths; // gang: --devices, one mass production each
    std::optional<bool> secReg;           // security registers in the job; unset = as the chip offers

    // Command-specific
    std::string type = "all";                      // list
    std::optional<uint32_t> count;                 // mass
    uint32_t passes = 1;                           // read: passes compared with each other
    std::string logPath;                           // mass
    std::optional<SerialNumbering> serial;         // auto, mass, offline-download
    std::optional<std::vector<std::string>> items; // auto, mass, offline-download
    std::string partitionsPath;                    // chip commands and mass: the run's partition table
    // offline-download: the stand-alone job's own settings (unset = as stored in the catalogue)
    std::optional<uint8_t> startBy;   // offlineControlMode: 1 the ATE line, 0 chip insertion
    std::optional<uint8_t> eraseMode; // 1 whole chip, 0 non-blank sectors
    std::optional<bool> checkId;
    std::optional<bool> buzzer;
    // The emulated programmer working alone: offline-download --then-run N, offline-run N
    std::optional<uint32_t> thenRun;
    std::string emulatorControl; // its control socket; "" = $TORVA32_EMULATOR_CONTROL
    std::string insertChip;      // the chip put in for each cycle; "" = the job's chip
    std::string keepChips;       // folder the programmed chips are saved to; "" = none
    bool fetch = false;          // update-check
    // The production record: mass, gang and offline-download --record DB
    // [--pool NAME]; with --pool, --serial ADDR gives only the address.
    std::string recordTarget;
    std::string pool;
    std::optional<uint32_t> serialAddr; // --serial ADDR with --pool
    std::string station;                // --station: the name the record keeps; "" = the host name
    bool reuseSpoiled = false;          // --reuse-spoiled: spoiled numbers are given out again
    // pool create: --first, --last (hexadecimal), --step, --width, --order
    std::string poolFirst, poolLast;
    uint64_t poolStep = 1;
    size_t poolWidth = 0; // 0 = as wide as --last needs
    uint8_t poolOrder = 0;
    bool csv = false;         // report --csv
    std::string reportSerial; // report --serial HEX
    bool truncate = false;    // a data file for the chip: cut at the chip's end instead of refused

    bool help = false;
    bool version = false;        // --version: print the program's version
    bool verbose = false;        // --verbose: the USB library's errors on standard error
    bool bashCompletion = false; // print the bash completion script
    // Every option as given, in order ("--name", value): what gang hands on
    // to the mass production of each programmer.
    std::vector<std::pair<std::string, std::string>> given;
    std::string command;
    std::vector<std::string> args;
};

// False with a one-line reason on a bad command line. --help is valid with
// or without a command.
bool parseCliOptions(int argc, const char* const* argv, CliOptions& out, std::string& error);

// "ADDR:SIZE:STEP:VALUE[:ls|ms]" (ADDR and VALUE hexadecimal).
bool parseSerialNumbering(const std::string& text, SerialNumbering& out, std::string& error);

std::string cliUsage();
// The help of one command; "" for an unknown command.
std::string commandHelp(const std::string& command);
bool isCommand(const std::string& command);
// Whether an option ("--log") takes a value.
bool cliOptionTakesValue(const std::string& option);
// Whether the command needs the programmer (and takes --partitions).
bool drivesProgrammer(const std::string& command);

// The bash completion script of the command line, from its command and
// option tables (the build installs what this prints).
std::string bashCompletion();
