// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/socket_control.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace emu;

namespace {

// Steers the emulated socket through SocketControl's text commands and checks which chip ends up
// in it. A command returns an empty string on success and a message otherwise. Chips taken out
// wait on a bench, and the byte at address 0 tells them apart.
struct Bench {
    // Declared before control, which is built from it and so must be destroyed first.
    Programmer prog{ProgrammerConfig{}};
    SocketControl control{prog, "."};

    // The first byte of the socket's chip, as a mark of which chip it is.
    int firstByte()
    {
        // Stays -1 for an empty socket, a value no byte can have.
        int b = -1;
        prog.withChip([&](Chip* c) {
            if (c) b = c->memory()[0];
        });
        return b;
    }
};

std::unique_ptr<Chip> markedChip(uint8_t mark)
{
    auto chip = Chip::create(norParams(4096));
    chip->memory()[0] = mark;
    return chip;
}

} // namespace

TEST(SocketControl, InsertWithoutNamePutsBackTheLastChipTakenOut)
{
    Bench b;
    EXPECT_EQ(b.control.command("insert"), "no chip was taken out");
    b.prog.insertChip(markedChip(0x11));
    EXPECT_EQ(b.control.command("remove"), "");
    EXPECT_FALSE(b.prog.hasChip());
    EXPECT_EQ(b.control.command("remove"), "the socket is empty");
    EXPECT_EQ(b.control.command("insert"), "");
    EXPECT_EQ(b.firstByte(), 0x11);
    // Twice in a row: the chip goes back and forth, never lost.
    EXPECT_EQ(b.control.command("remove"), "");
    EXPECT_EQ(b.control.command("insert"), "");
    EXPECT_EQ(b.firstByte(), 0x11);
}

TEST(SocketControl, TheImageChipIsSavedFromTheBenchAfterOthersCameAndWent)
{
    Bench b;
    b.control.insertImageChip(markedChip(0x22));
    EXPECT_EQ(b.control.command("remove"), "");
    b.prog.insertChip(markedChip(0x33));
    EXPECT_EQ(b.control.command("remove"), ""); // bench: image chip, 0x33
    // Takes the latest removal, 0x33, and leaves the image chip on the bench.
    EXPECT_EQ(b.control.command("insert"), "");
    EXPECT_EQ(b.firstByte(), 0x33);

    auto path = std::filesystem::temp_directory_path() / "socket_control_image.bin";
    std::string error;
    ASSERT_TRUE(b.control.save(path.string(), &error)) << error;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The saved file starts with 0x22 although the socket holds 0x33.
    EXPECT_EQ(std::fgetc(f), 0x22);
    std::fclose(f);
    std::filesystem::remove(path);
}
