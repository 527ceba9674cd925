// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/socket_control.h"

#include "emulator/chip_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace emu {

namespace {

// Strips spaces and tabs from both ends. A string of nothing else gives an empty one, which the
// commands treat as a missing argument.
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace

void SocketControl::insertImageChip(std::unique_ptr<Chip> chip)
{
    std::lock_guard<std::mutex> lk(mu_);
    // The address is noted before ownership moves away. It serves only to recognise the chip
    // later, in save and takeOut, and is not used to reach it.
    imageChip_ = chip.get();
    prog_.insertChip(std::move(chip));
}

// The lock is left to the other overload: std::mutex is not recursive, so taking it here as well
// would deadlock.
std::string SocketControl::command(const std::string& line)
{
    std::string report;
    return command(line, report);
}

// Returns an empty string on success and otherwise the message for the user; report carries output
// of a job or status query. The first word is the verb and the trimmed rest its argument, so "pins
// 0x0F " gives "pins" and "0x0F".
std::string SocketControl::command(const std::string& line, std::string& report)
{
    std::lock_guard<std::mutex> lk(mu_);
    report.clear();
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in, rest);
    rest = trim(rest);
    if (verb == "insert") {
        if (rest.empty()) {
            if (bench_.empty()) return "no chip was taken out";
            // The chip must leave the bench before takeOut runs, because takeOut destroys benched
            // chips other than the image chip.
            std::unique_ptr<Chip> back = std::move(bench_.back());
            bench_.pop_back();
            takeOut();
            prog_.insertChip(std::move(back));
            return chipInserted(report);
        }
        // The new chip is built completely before the old one is taken out, so an unknown name or
        // bad parameters leave the socket as it was.
        ChipParams params;
        std::string error;
        if (!chipFromCatalogue(appDir_, rest, params, &error)) return error;
        auto chip = Chip::create(params, &error);
        if (!chip) return error;
        takeOut();
        prog_.insertChip(std::move(chip));
        return chipInserted(report);
    }
    if (verb == "remove") {
        if (!prog_.hasChip()) return "the socket is empty";
        takeOut();
        return "";
    }
    if (verb == "pins") {
        if (rest == "auto") {
            prog_.setPinCode(std::nullopt);
            return "";
        }
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. Text left over after the
        // number, as in "12x", is rejected by the *end test.
        long v = std::strtol(rest.c_str(), &end, 0);
        if (rest.empty() || *end || v < 0 || v > 255) return "pins takes a code 0..255 (e.g. 0xFF) or auto";
        prog_.setPinCode(uint8_t(v));
        return "";
    }
    if (verb == "unplug" && rest.empty()) {
        prog_.unplug();
        return "";
    }
    if (verb == "replug" && rest.empty()) {
        prog_.replug();
        return "";
    }
    if (verb == "faults") {
        std::string error;
        if (!prog_.setFaultScript(rest, &error)) return error;
        return "";
    }
    if (verb == "time-scale") {
        char* end = nullptr;
        double x = std::strtod(rest.c_str(), &end);
        // Written as !(x >= 0) so that NaN, which strtod accepts, is rejected along with negative
        // numbers.
        if (rest.empty() || *end || !(x >= 0) || x > 1000) return "time-scale takes a number from 0 to 1000";
        prog_.setTimeScale(x);
        return "";
    }
    if (verb == "ate" && rest.empty()) {
        if (prog_.storedJobStart() == StandAloneStart::chipInserted)
            return "the stored job starts when a chip is put in the socket (pin-contact control), not on the "
                   "ATE line";
        return standAloneCycle(report);
    }
    if (verb == "standalone" && rest == "status") {
        report = describeStatus(prog_.standAloneStatus());
        return "";
    }
    if (verb == "save") {
        if (rest.empty()) return "save takes a file name";
        // This message stands if the callback finds no chip; a failed write replaces it.
        std::string error = "the socket is empty";
        bool ok = false;
        // Cleared first, so that a reason is added to the message only if errno was set during the
        // save.
        errno = 0;
        prog_.withChip([&](Chip* c) {
            if (!c) return;
            ok = c->saveImage(rest);
            if (!ok) error = "cannot write " + rest + (errno ? std::string(": ") + std::strerror(errno) : "");
        });
        return ok ? "" : error;
    }
    return "unknown command \"" + line +
           "\" (insert, remove, pins, unplug, replug, faults, time-scale, ate, standalone status, save)";
}

// Writes the image chip wherever it is now, on the bench or in the socket, and does nothing
// successfully if there is none. On failure error is written to, so it must not be null.
bool SocketControl::save(const std::string& path, std::string* error)
{
    std::lock_guard<std::mutex> lk(mu_);
    if (!imageChip_) return true;
    bool ok = false;
    errno = 0;
    auto parked = std::find_if(bench_.begin(), bench_.end(),
                               [&](const std::unique_ptr<Chip>& c) { return c.get() == imageChip_; });
    if (parked != bench_.end()) {
        ok = (*parked)->saveImage(path);
    } else {
        bool found = false;
        prog_.withChip([&](Chip* c) {
            if (c == imageChip_) {
                found = true;
                ok = c->saveImage(path);
            }
        });
        if (!found) {
            *error = "the chip of " + path + " was lost";
            return false;
        }
    }
    if (!ok) *error = "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
    return ok;
}

// Returns an empty string even if the stored job is refused, because the insert itself succeeded;
// the refusal goes into report. Like the two helpers below, it expects the caller to hold mu_.
std::string SocketControl::chipInserted(std::string& report)
{
    // Pin-contact control: the chip making contact is the start signal.
    if (prog_.storedJobStart() != StandAloneStart::chipInserted) return "";
    std::string why = standAloneCycle(report);
    if (!why.empty()) report = why; // the chip is in; the job was refused
    return "";
}

std::string SocketControl::standAloneCycle(std::string& report)
{
    const StandAloneCycle cycle = prog_.runStandAloneCycle();
    // The report is filled before the refusal test, so a refused cycle is described as well.
    report = describeCycle(cycle);
    if (standAloneRefused(cycle.result)) return "stand-alone cycle refused: " + cycle.detail;
    return "";
}

// Takes the socket's chip out onto the bench. Besides the --image chip
// the bench keeps only the last chip out, so a long run of inserts does
// not pile up chip images.
void SocketControl::takeOut()
{
    std::unique_ptr<Chip> out = prog_.removeChip();
    if (!out) return;
    // Clearing comes before adding, so the bench ends up with the chip just removed and, at most,
    // the image chip besides. An empty socket returns earlier and leaves the bench untouched.
    std::erase_if(bench_, [&](const std::unique_ptr<Chip>& c) { return c.get() != imageChip_; });
    bench_.push_back(std::move(out));
}

} // namespace emu
