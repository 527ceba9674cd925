// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/buffers.h"

#include <sys/mman.h>

// Zero-filled BSS: pages nobody touches never become resident. Page-aligned
// so buffer_reset can hand whole pages back. Alone in its file so that the
// file readers can be built without the rest of the program.
alignas(4096) uint8_t UserBuff[UserBuffSize];

namespace {
// Large images are read and filled in one sweep; huge pages cut the page
// faults of that sweep by 512. Only marks the range, touches nothing.
const bool userBuffHugePages = [] {
#ifdef MADV_HUGEPAGE
    return ::madvise(UserBuff, UserBuffSize, MADV_HUGEPAGE) == 0;
#else
    return false;
#endif
}();
} // namespace
