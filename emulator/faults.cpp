// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/faults.h"

#include <sstream>

namespace emu {

// Turns a short text script into fault rules and tells which faults strike a given exchange. Each
// rule either names one exchange number or gives a percentage that is drawn anew on each query.
// parse replaces the rules and reseeds the generator, and faultsFor then draws from it, so a run
// repeats only if the exchanges are queried in the same order from a fresh parse.
const char* faultKindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Drop:
        return "drop";
    case FaultKind::Delay:
        return "delay";
    case FaultKind::NoPass:
        return "nopass";
    case FaultKind::Corrupt:
        return "corrupt";
    case FaultKind::Stall:
        return "stall";
    case FaultKind::Cut:
        return "cut";
    case FaultKind::IdFail:
        return "idfail";
    }
    return "?";
}

static bool parseUnsigned(const std::string& s, uint64_t& out)
{
    // Twelve digits at most keeps the value below 10^12, so the multiplication cannot overflow 64
    // bits.
    if (s.empty() || s.size() > 12) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    out = v;
    return true;
}

// In "drop@3,delay%10=200:seed=7" the seed is split off first; the rest gives a drop at exchange 3
// and a 10 percent chance of a 200 ms delay. A refused script leaves no rules behind.
bool FaultScript::parse(const std::string& text, std::string* error)
{
    rules_.clear();
    seed_ = 1;
    auto fail = [&](const std::string& why) {
        rules_.clear();
        if (error) *error = why;
        return false;
    };
    std::string body = text;
    const auto colon = body.find(':');
    if (colon != std::string::npos) {
        const std::string tail = body.substr(colon + 1);
        body.resize(colon);
        uint64_t s = 0;
        if (tail.rfind("seed=", 0) != 0 || !parseUnsigned(tail.substr(5), s) || s > 0xFFFFFFFFu)
            return fail("expected ':seed=N' after the faults, got ':" + tail + "'");
        seed_ = uint32_t(s);
    }
    std::stringstream ss(body);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item.empty()) continue;
        FaultRule r{};
        const auto at = item.find_first_of("@%");
        if (at == std::string::npos) return fail("fault without '@N' or '%P': " + item);
        const std::string name = item.substr(0, at);
        if (name == "drop")
            r.kind = FaultKind::Drop;
        else if (name == "delay")
            r.kind = FaultKind::Delay;
        else if (name == "nopass")
            r.kind = FaultKind::NoPass;
        else if (name == "idfail")
            r.kind = FaultKind::IdFail;
        else if (name == "corrupt")
            r.kind = FaultKind::Corrupt;
        else if (name == "stall")
            r.kind = FaultKind::Stall;
        else if (name == "cut")
            r.kind = FaultKind::Cut;
        else
            return fail("unknown fault: " + name);
        std::string rest = item.substr(at + 1);
        std::string arg;
        const auto eq = rest.find('=');
        if (eq != std::string::npos) {
            arg = rest.substr(eq + 1);
            rest.resize(eq);
        }
        uint64_t n = 0;
        if (!parseUnsigned(rest, n)) return fail("not a number in: " + item);
        if (item[at] == '@') {
            // Zero has to be refused because faultsFor takes an exchange of 0 to mean a percentage
            // rule.
            if (n == 0) return fail("exchanges count from 1: " + item);
            r.exchange = n;
        } else {
            if (n == 0 || n > 100) return fail("probability must be 1..100: " + item);
            r.percent = unsigned(n);
        }
        // An empty value, as in "delay@3=", counts as none given, so a delay takes the default and
        // other kinds keep 0.
        if (!arg.empty()) {
            uint64_t ms = 0;
            if (!parseUnsigned(arg, ms) || ms > 600000) return fail("bad milliseconds in: " + item);
            r.argMs = unsigned(ms);
        } else if (r.kind == FaultKind::Delay) {
            r.argMs = defaultDelayMs;
        }
        rules_.push_back(r);
    }
    rng_.seed(seed_);
    return true;
}

uint32_t FaultScript::draw(uint32_t bound)
{
    // Plain modulo of the engine's output: std::mt19937 is the same on every
    // library, the standard distributions are not.
    return bound ? uint32_t(rng_() % bound) : 0;
}

// Hits come back in script order, and several rules can strike the same exchange. Percentage rules
// use one draw each while numbered rules use none, so adding a percentage rule shifts the draws
// that follow. Draws run from 0 to 99: 100 percent hits every time, and 1 percent only on a 0.
std::vector<FaultHit> FaultScript::faultsFor(uint64_t exchange)
{
    std::vector<FaultHit> hits;
    for (const FaultRule& r : rules_) {
        bool hit = false;
        if (r.exchange)
            hit = r.exchange == exchange;
        else
            hit = draw(100) < r.percent;
        if (hit) hits.push_back({r.kind, r.argMs});
    }
    return hits;
}

} // namespace emu
