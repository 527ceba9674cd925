// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mass_production.h"

#include "engine/front_end.h"
#include "link/cusb.h"

// Decides, tick by tick, what the mass production loop does next, and probes the programmer for
// it. tick() only returns actions; mass_program_num_Flag tells waiting for a chip (0) from a
// posted sequence (1), and postRefused() returns to waiting. MassProbe runs the queries on its own
// thread and passes the result on through finished_.
void MassProduction::switchOn()
{
    mass_program_Flag = 1;
    mass_program_num_Flag = mass_pro1_Flag = mass_pro2_Flag = mass_pro_ok_Flag = 0;
}

void MassProduction::switchOff()
{
    mass_program_Flag = mass_program_num_Flag = mass_pro1_Flag = mass_pro2_Flag = mass_pro_ok_Flag = 0;
}

void MassProduction::postRefused()
{
    switchOn();
}

std::vector<MassAction> MassProduction::tick(const Link& link)
{
    using A = MassAction;
    std::vector<A> out;
    if (mass_program_Flag != 1) return out;
    // A last result of 0 counts as a pass, any other value as a failure.
    auto count = [&] { out.push_back(link.lastResult == 0 ? A::countOk : A::countFail); };
    if (mass_program_num_Flag == 0) {
        if (!link.connected) return out;
        // A command in the mailbox owns the link: no probe, and nothing is
        // posted into the full mailbox.
        if (!link.mailboxEmpty) {
            out.push_back(A::busyLine);
            return out;
        }
        if (!link.statusOk()) return out;
        if (link.chipPresent()) {
            out.push_back(A::post11);
            mass_program_num_Flag = 1;
        } else if (mass_pro1_Flag == 0) {
            // The flag flips on each tick without a chip, so the insert prompt shows on every
            // other one and blinks.
            mass_pro1_Flag = 1;
            out.insert(out.end(), {A::clearWindow, A::switchOnLine, A::insertLine});
        } else {
            mass_pro1_Flag = 0;
            out.insert(out.end(), {A::clearWindow, A::switchOnLine});
        }
        return out;
    }
    // The order matters: statusOk() comes last, so it is not asked while the mailbox is full.
    if (!link.mailboxEmpty || !link.allLinesShown || !link.connected || !link.statusOk()) return out;
    if (!link.chipPresent()) {
        mass_program_num_Flag = 0;
        // Counts a chip pulled out before the remove prompt could count it. If it was counted
        // then, mass_pro_ok_Flag is 1 and is only cleared for the next chip.
        if (mass_pro_ok_Flag == 0) count();
        mass_pro_ok_Flag = 0;
    } else if (mass_pro2_Flag == 0) {
        mass_pro2_Flag = 1;
        if (mass_pro_ok_Flag == 0) {
            count();
            mass_pro_ok_Flag = 1;
        }
        out.insert(out.end(), {A::clearWindow, A::switchOnLine, A::showAgainFrom1, A::removeLine});
    } else {
        mass_pro2_Flag = 0;
        out.insert(out.end(), {A::clearWindow, A::switchOnLine});
    }
    return out;
}

MassProbeResult massProbeNow(uint8_t chipType, unsigned linkWaitMs)
{
    MassProbeResult r;
    usbLinkTry hold;
    // A link not obtained returns both fields false. Once taken, it is held over both queries.
    if (!hold.acquire(linkWaitMs)) return r;
    r.statusOk = cusb.ReadStatus() == 0;
    if (r.statusOk) r.chipPresent = front_end_chip_present(chipType);
    return r;
}

MassProbe::~MassProbe()
{
    // Destroying a std::thread that is still joinable ends the program, so it is joined first.
    discard();
}

void MassProbe::start(uint8_t chipType)
{
    if (thread_.joinable()) return;
    // Still true from the last probe; unless cleared before the thread starts, take() would block
    // in join().
    finished_.store(false);
    thread_ = std::thread([this, chipType, &session = Session::current()] {
        SessionBinding bound(session);
        result_ = massProbeNow(chipType, linkWaitMs);
        finished_.store(true, std::memory_order_release);
    });
}

std::optional<MassProbeResult> MassProbe::take()
{
    // After the join the thread is no longer joinable, so each result is handed over once.
    if (!thread_.joinable() || !finished_.load(std::memory_order_acquire)) return std::nullopt;
    thread_.join();
    return result_;
}

void MassProbe::discard()
{
    if (thread_.joinable()) thread_.join();
}
