// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of torva32-cli. Each returns the exit status.
#include "cli.h"
#include "options.h"

#include <string>

class Printer;

struct CommandContext {
    const CliOptions& opt;
    Printer& printer;
    const CliIo& io;
};

// Loads the catalogue (and, with companion, the programmer images and the
// register description: what the window loads at start-up), applies --chip
// and --lang. Prints the reason and returns false on failure.
bool prepareCatalogue(CommandContext& c, bool companion);

// --secreg on for a chip without security registers is refused (false,
// reason printed).
bool checkSecRegOption(CommandContext& c);
// Whether the security registers take part in this job: as --secreg says,
// else only when the loaded file reaches into their area (a fresh run holds
// no security image, and programming them erases what the chip holds).
// Fills their buffer area with 0xFF first when the file does not cover it.
void chooseSecRegArea(CommandContext& c, uint32_t fileSize);

// --items: the automatic sequence's items, each only when the chip offers
// it (the window's Auto tab disables the rest). False with the reason printed.
bool applyItems(CommandContext& c);

// --partitions: loads the partition file into the run's settings record and
// shows the table. False with the reason printed (nothing is changed).
bool applyPartitions(CommandContext& c);

// Without a programmer
int cmdList(CommandContext& c);
int cmdPartitions(CommandContext& c);
int cmdUidDerive(CommandContext& c);
int cmdInfo(CommandContext& c);
int cmdSelect(CommandContext& c);
int cmdConvert(CommandContext& c);
int cmdChecksum(CommandContext& c);
// The support bundle: versions, catalogue, last settings, trace and log, access.
int cmdSupportBundle(CommandContext& c);

// The production record: pool create|show|list, report.
int cmdPool(CommandContext& c);
int cmdReport(CommandContext& c);

// The web update check (needs the build with Qt Network).
int cmdUpdateCheck(CommandContext& c);
// Stores the maker's access word, read from the first line of the input.
int cmdSetAccessWord(CommandContext& c);
// The application directory a command without a catalogue works in: --app-dir,
// else as the window program chooses it. "" with the reason printed.
std::string commandAppDir(CommandContext& c);

// The attached programmers' bus paths (no catalogue needed).
int cmdDevices(CommandContext& c);
// The bus path --device names: a bus path as given, or the path of the
// programmer whose versions reply carries this serial; the choice itself
// when neither matches (the connection then finds none there).
std::string devicePathFor(const std::string& choice);
// Why no programmer could be used: in use by another program, none at the
// --device path, or none within the time-out.
std::string noProgrammerReason(const CliOptions& opt);

// With a programmer
int cmdChipCommand(CommandContext& c); // every chip command but mass
int cmdMass(CommandContext& c);
// One mass production per --devices programmer, in child processes.
int cmdGang(CommandContext& c);

// The stand-alone job of offline-download: --start-by, --erase-mode,
// --check-id, --buzzer into the settings record. False with the reason printed.
bool applyOfflineJob(CommandContext& c);
// The dry run on the emulated programmer: a fresh chip in its socket for each
// of the cycles, the stored job started by its own signal, each result printed.
int runStandAloneCycles(CommandContext& c, uint32_t cycles);
int cmdOfflineRun(CommandContext& c); // offline-run N

// The status of an engine result: 0 stays 0, anything else fails.
inline int statusOf(uint32_t code)
{
    return code == 0 ? exitOk : exitFailed;
}
