// SPDX-License-Identifier: GPL-3.0-or-later
// Intel HEX files made by objcopy and srec_cat load byte-identical to the
// binary they came from, and every file we save is read back by them.
#include "buffer/intel_hex.h"
#include "buffer_fixture.h"

#include <cstring>

namespace {
// Checks the Intel HEX load and save against objcopy and srec_cat, run as shell commands on files
// in the test's folder. One test has the tools turn a binary image into HEX in several layouts,
// loads the result with IntelHexOpen and compares UserBuff with the image. The other saves from
// UserBuff and has both tools turn the file back into binary. A command counts as good when its
// exit status is 0, and a failed one ends the test, since the later steps need its output.
bool run(const std::string& command)
{
    int rc = std::system((command + " 2>&1").c_str());
    return rc == 0;
}

// Single quotes keep the shell from splitting or expanding a path; the path itself must not hold
// one.
std::string q(const std::string& s)
{
    return "'" + s + "'";
}

std::string toLf(std::string t)
{
    std::string out;
    for (char c : t)
        if (c != '\r') out += c;
    return out;
}
} // namespace

class HexInterop : public BufferTest {
  protected:
    // An image with a long erased run, so tools that drop 0xFF leave holes.
    std::vector<uint8_t> image(size_t len, uint32_t seed)
    {
        std::vector<uint8_t> v = randomBytes(len, seed);
        // The run goes from 0x1003 up to 0x9003, so it starts and ends 3 bytes into a 16-byte row
        // and not on a record edge.
        if (len > 0x9000) std::memset(v.data() + 0x1003, 0xFF, 0x8000);
        return v;
    }
};

TEST_F(HexInterop, FilesFromObjcopyAndSrecCatLoadByteIdentical)
{
    struct Case {
        const char* what;
        size_t len;
        std::string command; // %I binary in, %O hex out
        bool lf;             // convert to LF line ends afterwards
        bool exactEnd;       // the tool writes every byte, up to the end
    } cases[] = {
        {"objcopy", 300000, std::string(OBJCOPY) + " -I binary -O ihex %I %O", false, true},
        {"objcopy, LF", 300000, std::string(OBJCOPY) + " -I binary -O ihex %I %O", true, true},
        {"objcopy, small, no address records", 40000, std::string(OBJCOPY) + " -I binary -O ihex %I %O",
         false, true},
        {"srec_cat 16-byte records", 300000,
         std::string(SREC_CAT) + " %I -binary -o %O -intel -obs=16 -line-termination=nl", false, true},
        {"srec_cat 32-byte records, CR LF", 300000,
         std::string(SREC_CAT) + " %I -binary -o %O -intel -obs=32 -line-termination=crlf", false, true},
        {"srec_cat 16-bit addresses, no address records", 60000,
         std::string(SREC_CAT) + " %I -binary -o %O -intel -address-length=2", false, true},
        {"srec_cat segment records", 600000,
         std::string(SREC_CAT) + " %I -binary -o %O -intel -address-length=3 -obs=32", false, true},
        {"srec_cat with erased runs left out", 300000,
         std::string(SREC_CAT) + " %I -binary -unfill 0xFF 4 -o %O -intel -obs=32", false, false},
        {"srec_cat 255-byte records", 300000, std::string(SREC_CAT) + " %I -binary -o %O -intel -obs=255",
         false, true},
    };
    // Another seed for each case, so bytes of the case before cannot pass for those of this one.
    int seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = image(c.len, uint32_t(seed++));
        data.back() = 0x01; // the last byte is data, so every tool writes it
        std::string in = file("in.bin", data), out = dir + "/out.hex";
        std::string cmd = c.command;
        cmd.replace(cmd.find("%I"), 2, q(in));
        cmd.replace(cmd.find("%O"), 2, q(out));
        ASSERT_TRUE(run(cmd)) << cmd;
        // Written back under the same name, so the load below reads the converted text.
        if (c.lf) file("out.hex", toLf(slurp(out)));
        chip(1u << 20, 1);
        size_t filled = fillBufferForFileLoad();
        DataFileError why;
        uint32_t end = IntelHexOpen(out, filled, &why);
        EXPECT_EQ(why.fault, DataFileFault::None) << "line " << why.line;
        if (c.exactEnd) {
            EXPECT_EQ(end, c.len);
        }
        // Where the tool left out runs of 0xFF, this holds because the gaps keep the erased value
        // from the fill before the load.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), UserBuff));
        EXPECT_TRUE(allErased(c.len, 1u << 20));
    }
}

TEST_F(HexInterop, OurFilesReadBackByTheTools)
{
    // One full record, a last record of 15 bytes, exactly 64 KiB, a remainder of 4 bytes behind
    // 0x30010, and 1 MiB. The comparisons take in the erased run, so the save has to write 0xFF
    // bytes as data too.
    for (uint32_t len : {0x10u, 0xFFFFu, 0x10000u, 0x30014u, 0x100000u}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> data = image(len, len);
        std::copy(data.begin(), data.end(), UserBuff);
        std::string hex = dir + "/ours.hex", back = dir + "/back.bin", back2 = dir + "/back2.bin";
        ASSERT_EQ(IntelHexSave(hex, len), len);
        ASSERT_TRUE(run(std::string(SREC_CAT) + " " + q(hex) + " -intel -o " + q(back) + " -binary"));
        EXPECT_EQ(slurp(back), std::string(data.begin(), data.end()));
        ASSERT_TRUE(run(std::string(OBJCOPY) + " -I ihex -O binary " + q(hex) + " " + q(back2)));
        EXPECT_EQ(slurp(back2), std::string(data.begin(), data.end()));
    }
}
