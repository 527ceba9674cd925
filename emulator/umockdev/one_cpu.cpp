// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/umockdev/one_cpu.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace emu {

// Reads the permitted set before writing anything, so a single permitted CPU or an unusable CPU
// number ends the call with the affinity untouched.
int stayOnThisCpu(std::string* why)
{
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return -1;
    };
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return fail(std::string("cannot read the CPU affinity: ") + std::strerror(errno));
    if (CPU_COUNT(&allowed) <= 1) return fail("only one CPU to run on");
    const int cpu = ::sched_getcpu();
    // The number indexes the fixed-size cpu_set_t, so its range is checked before CPU_ISSET and
    // CPU_SET use it.
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) return fail("the current CPU is unknown");
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        return fail(std::string("cannot set the CPU affinity: ") + std::strerror(errno));
    return cpu;
}

bool pinningTurnedOffByEnvironment()
{
    const char* v = std::getenv("TORVA32_EMULATOR_PIN");
    if (!v) return false;
    const std::string s(v);
    // The match is exact: an empty value, "NO" or "00" leaves pinning on.
    return s == "0" || s == "no" || s == "off";
}

} // namespace emu
