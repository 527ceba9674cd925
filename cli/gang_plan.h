// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of gang (several mass productions side by side, one child
// torva32-cli per programmer) that need no process: what each child is
// asked to do, how its JSON events fold into the state of its programmer,
// and the combined view of all of them.
#include "options.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Set in the environment of a gang's children to the gang's process id:
// a child ends when that process is gone.
constexpr const char* gangParentVariable = "TORVA32_GANG_PARENT";

// The arguments (without the program name) of the mass production of
// programmer number k (0-based) of the gang: every option as given but
// --devices, --log and --serial, then --device PATH, --json, the child's
// own log and its share of the numbering. False with a reason when the
// numbering cannot be shared.
bool gangChildArguments(const CliOptions& opt, size_t k, const std::string& childLog,
                        std::vector<std::string>& args, std::string& error);

// The numbering of programmer k of n: it starts at VALUE + k x STEP and
// steps by n x STEP, so the gang together numbers as one programmer would.
// False when n x STEP leaves the programmer's step range (1-255).
bool shareSerial(const SerialNumbering& all, size_t k, size_t n, SerialNumbering& out, std::string& error);
// "ADDR:SIZE:STEP:VALUE:ls|ms", as --serial reads it.
std::string numberingText(const SerialNumbering& s);

// A flat JSON object as torva32-cli --json prints it: string values
// unescaped, numbers and booleans as written. False on anything else.
bool parseFlatJson(const std::string& line, std::map<std::string, std::string>& fields);

// One programmer of the gang, as its child's events tell it.
struct GangMember {
    std::string path;
    std::string lastLine; // the latest message line
    int progress = -1;    // percent of the running operation; -1 none
    uint32_t chips = 0, ok = 0, fail = 0;
    bool running = true;
    int status = 0; // the child's exit status once it ended
};

// What an event shows on the permanent output, "" for nothing (progress).
// Updates the member's state.
std::string foldGangEvent(GangMember& m, const std::map<std::string, std::string>& event);

// The combined view: one line per programmer, each at most width columns.
std::vector<std::string> gangViewLines(const std::vector<GangMember>& members, size_t width);

// The CSV line of the gang's log for one line of a child's log: the
// programmer's bus path first (a child's line that begins with it already,
// as mass --device writes them, is taken as it is), then the child's fields.
std::string gangLogLine(const std::string& path, const std::string& childLine);
