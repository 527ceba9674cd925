// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Seeded fault injection for the emulated programmer. A script names faults
// by the exchange (command packet) they hit, counted from 1 since the script
// was set, or gives them a probability per exchange drawn from the seed:
//
//     drop@5,corrupt@7,delay@9=800,nopass%10,cut@20=500:seed=42
//
// The same script, seed and host traffic give the same faults every run.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace emu {

enum class FaultKind {
    Drop,    // the reply that carries the result is not sent
    Delay,   // that reply (and what follows it) comes late
    NoPass,  // that reply does not pass
    Corrupt, // one data byte of the exchange's data phase is flipped
    Stall,   // the command packet is refused: the OUT endpoint stalls
    Cut,     // the device leaves the bus
    IdFail,  // an identification comes back as the failed-read ID FE FF FF
};

const char* faultKindName(FaultKind kind);

struct FaultRule {
    FaultKind kind;
    uint64_t exchange = 0; // 0 = by probability
    unsigned percent = 0;  // probability per exchange, 1..100
    unsigned argMs = 0;    // delay length, or time off the bus for cut (0 = until replug)
};

struct FaultHit {
    FaultKind kind;
    unsigned argMs;
};

class FaultScript {
  public:
    FaultScript() = default;
    // False with a message on a malformed script; the script is then empty.
    bool parse(const std::string& text, std::string* error = nullptr);
    bool empty() const { return rules_.empty(); }
    uint32_t seed() const { return seed_; }
    const std::vector<FaultRule>& rules() const { return rules_; }

    // The faults hitting exchange n (called once per exchange, in order).
    std::vector<FaultHit> faultsFor(uint64_t exchange);
    // A repeatable number in [0, bound) for choosing corrupted bytes.
    uint32_t draw(uint32_t bound);

    static constexpr unsigned defaultDelayMs = 6000; // past every reply time-out

  private:
    std::vector<FaultRule> rules_;
    uint32_t seed_ = 1;
    std::mt19937 rng_{1};
};

} // namespace emu
