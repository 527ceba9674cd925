// SPDX-License-Identifier: GPL-3.0-or-later
// The reply decoders: the fields a reply carries, read from where the
// programmer puts them.
#include "link/replies.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Reply = std::array<uint8_t, usbPacketLen>;

Reply versionsReply(const char* version, const char* app, const char* info)
{
    Reply r{};
    std::memcpy(r.data(), version, std::strlen(version));
    std::memset(r.data() + rplAppName, ' ', rplAppNameLen);
    std::memcpy(r.data() + rplAppName, app, std::strlen(app));
    std::memset(r.data() + rplInfoText, ' ', rplInfoTextLen);
    std::memcpy(r.data() + rplInfoText, info, std::strlen(info));
    return r;
}

TEST(Replies, VersionsFields)
{
    Reply r = versionsReply("T32H 4.47", "SPI25X", "EMU01");
    put_le32(r.data() + rplCapacityLow, 0xF0000000u);
    put_le32(r.data() + rplCapacityHigh, 0x20000000u);
    VersionsReply v = replyVersions(r.data());
    EXPECT_EQ(v.versionText, "T32H 4.47");
    EXPECT_EQ(v.hwKind, 'H');
    EXPECT_EQ(v.versionDigits, "447");
    EXPECT_EQ(v.version, 447u);
    EXPECT_EQ(v.capacity, 0x110000000ull) << "the two parts add up past 32 bits";
    EXPECT_EQ(v.appName, "SPI25X");
    EXPECT_EQ(v.infoText, "EMU01");
}

TEST(Replies, VersionsTextsStayInsideTheirFields)
{
    struct Case {
        const char* app;
        const char* info;
        const char* appName;
        const char* infoText;
    } cases[] = {
        // Spaces before the padding positions are part of the name.
        {"AB CD", "X Y", "AB CD ", "X Y  "},
        // A name filling all 22 bytes ends at its field, not in the next one.
        {"ABCDEFGHIJKLMNOPQRSTUV", "0123456789", "ABCDEFGHIJKLMNOPQRSTUV", "0123456789"},
        // No application: spaces only.
        {"", "", "      ", "     "},
    };
    for (const Case& c : cases) {
        Reply r = versionsReply("T32N 1.23", c.app, c.info);
        VersionsReply v = replyVersions(r.data());
        EXPECT_EQ(v.appName, c.appName) << c.app;
        EXPECT_EQ(v.infoText, c.infoText) << c.info;
    }
    // A version text without a terminator is cut at 16 bytes.
    Reply r{};
    std::memset(r.data(), 'V', 32);
    EXPECT_EQ(replyVersions(r.data()).versionText, std::string(16, 'V'));
}

TEST(Replies, ChipReplyFields)
{
    Reply r{};
    r[32] = 0x12;
    r[33] = 0x34;
    r[34] = 0x56;
    EXPECT_EQ(replyIdValue(r.data()), 0x563412u);
    EXPECT_EQ(replyPinCode(r.data()), 0x12);
    EXPECT_EQ(replyConfigRegs(r.data()), (ConfigRegBytes{0x12, 0x34, 0x56}));

    Reply b{};
    put_le32(b.data() + 32, 0x00012345);
    b[37] = 1;
    b[39] = 0xA5;
    BlankCheckReply found = replyBlankCheck(b.data());
    EXPECT_TRUE(found.notBlank);
    EXPECT_EQ(found.firstDirtyAddr, 0x12345u);
    EXPECT_EQ(found.valueFound, 0xA5);
    b[37] = 0;
    EXPECT_FALSE(replyBlankCheck(b.data()).notBlank);
}

} // namespace
