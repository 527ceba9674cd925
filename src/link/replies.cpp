// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/replies.h"

#include <cstring>

namespace {

// Text of at most len bytes from reply + from, up to its first zero byte,
// after the spaces in padFirst..padLast have become zero bytes.
std::string paddedText(const uint8_t* reply, size_t from, size_t len, size_t padFirst, size_t padLast)
{
    uint8_t field[usbPacketLen] = {};
    std::memcpy(field, reply + from, len);
    // The pad bounds are offsets in the reply, so from is subtracted: for the application name,
    // 38..53 becomes field[6..21]. As the text ends at the first zero byte, a space there cuts off
    // whatever follows it, while spaces before the range are kept.
    for (size_t i = padFirst; i <= padLast; ++i)
        if (field[i - from] == ' ') field[i - from] = 0;
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, len));
}

} // namespace

VersionsReply replyVersions(const uint8_t* reply)
{
    VersionsReply v;
    const char* text = reinterpret_cast<const char*>(reply + rplVersionText);
    v.versionText.assign(text, strnlen(text, rplVersionTextLen));
    v.hwKind = char(reply[rplHwKind]);
    v.versionDigits = {char(reply[rplVersionDigit1]), char(reply[rplVersionDigit2]),
                       char(reply[rplVersionDigit3])};
    // The digits are not checked here; a character below '0' would wrap the unsigned sum, so the
    // number means something only for a reply that versionsReplyParses accepts.
    v.version = replyVersionNumber(reply);
    v.capacity = replyCapacity(reply);
    v.appName = paddedText(reply, rplAppName, rplAppNameLen, rplAppNamePadFirst, rplAppNamePadLast);
    v.infoText = paddedText(reply, rplInfoText, rplInfoTextLen, rplInfoPadFirst, rplInfoPadLast);
    return v;
}

bool versionsReplyParses(const uint8_t* reply)
{
    if (replyPasses(reply)) return false;
    const size_t n = strnlen(reinterpret_cast<const char*>(reply + rplVersionText), rplVersionTextLen);
    // A length of 16 means no zero byte was found, and 8 or less leaves the last digit outside the
    // text, so 9 to 15 characters pass.
    if (n == rplVersionTextLen || n <= rplVersionDigit3) return false;
    for (size_t i = 0; i < n; ++i)
        if (reply[rplVersionText + i] < 0x20 || reply[rplVersionText + i] > 0x7E) return false;
    auto digit = [&](size_t i) { return reply[i] >= '0' && reply[i] <= '9'; };
    // Offsets 4 and 6 may hold any printable character: "ABCH-1.23" passes and gives version 123.
    return reply[rplHwKind] >= 'A' && reply[rplHwKind] <= 'Z' && digit(rplVersionDigit1) &&
           digit(rplVersionDigit2) && digit(rplVersionDigit3);
}
