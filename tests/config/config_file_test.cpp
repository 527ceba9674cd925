// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/config_file.h"

#include "common/wusb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Tests the reader of chip description files on images built in memory. A key is cut from the
// device name, findCfgEntry looks for the bracketed entry with that key, Find_Config_Byte_Long
// counts its registers, and CfgOutData splits the lines into cells. Set_Config_Load runs this
// chain and fills the display names, the short names in wusb and the place of the QE bit. Those
// results are globals, which the fixture resets before each test. Later tests feed cut and damaged
// files to check that nothing is read or written outside its bounds.
const char* const codeLine = "B07,B06,B05,B04,B03,B02,B01,B00";

// One entry: name, an id in the free text (to tell entries apart), one name
// line per register. The last line ends with CR LF unless lastCrLf is false
// (then with CR only, which the format allows).
std::string entry(const std::string& name, const std::string& id, const std::vector<std::string>& lines,
                  bool lastCrLf = true)
{
    std::string s = "[" + name + "] id=" + id + " {\r\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        s += std::string(codeLine) + "\r\n" + lines[i];
        s += (i + 1 < lines.size() || lastCrLf) ? "\r\n" : "\r";
    }
    return s + "}\r\n";
}

// The position findCfgDevName reports for the entry with this id.
int32_t posOf(const std::string& file, const std::string& id)
{
    // The space behind the id keeps id 1 from matching id 10.
    const size_t at = file.find("id=" + id + " ");
    // Not 0, because 0 is the search's own answer for not found: a mistyped id in a test then
    // fails instead of passing as a miss.
    if (at == std::string::npos) return -1;
    // For "[AB] id=1 {" the brace is at index 10 and the position is 12.
    return int32_t(file.find('{', at) + 2);
}

// An image of exactly the file's size, so a read past the end is a read past
// the allocation (visible to the sanitizers).
std::vector<uint8_t> image(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A device name as the catalogue holds it: a 32-byte field, zero-filled.
struct Name {
    char b[32]{};
    // The length limit keeps the copy inside the field. A name shorter than 32 characters ends in
    // the zeros set above.
    explicit Name(const std::string& s) { std::memcpy(b, s.data(), std::min<size_t>(s.size(), 32)); }
};

std::string cell(int bit, char (&list)[8][64])
{
    return list[bit];
}
std::string wire(int bit, char (&cells)[8][10])
{
    // A name of ten characters or more fills its cell without a terminator, so the length must be
    // bounded by the cell size.
    return std::string(cells[bit], strnlen(cells[bit], 10));
}

const std::string reg1 = "SRP,SEC,TB,BP2,BP1,BP0,WEL,BUSY";
const std::string reg2 = "SUS,CMP,LB3,LB2,LB1,(R),QE,SRP1";
const std::string reg3 = "HOLD/RST,DRV1,DRV0,(R),(R),WPS,(R),(R)";

class ConfigFile : public ::testing::Test {
  protected:
    // The tables and wusb are globals, so without this reset names from one test would still be
    // there in the next.
    void SetUp() override
    {
        wusb_reset();
        config_reset();
    }
};

// ---- match key -------------------------------------------------------------

TEST_F(ConfigFile, KeyLengths)
{
    struct Case {
        const char* name;
        // Key A ends at the first space, while key B keeps single spaces inside the name. "A B"
        // therefore has lengths 1 and 3.
        int32_t a, b;
    } cases[] = {
        {"ABCD [SOP8]", 4, 4},
        {"ABCD-X [SOP8]", 4, 4}, // the minus sign ends both keys
        {"AB  C", 2, 2},         // two spaces end both
        {"AB C [SOP8]", 2, 4},   // a single inner space stays in key B
        {"W25Q64JV", 8, 8},
        {"ABC[X]", 2, 2}, // the character in front of the bracket is dropped
        {"[SOP8]", 0, 0}, // no key at all, not a negative length
        {"", 0, 0},
        {"A B", 1, 3},
    };
    for (const Case& c : cases) {
        Name n(c.name);
        EXPECT_EQ(CfgDevNameLen(n.b), c.a) << c.name;
        EXPECT_EQ(CfgDevNameLen2(n.b), c.b) << c.name;
    }
    // 31 characters without a terminator among them: no key.
    Name full(std::string(31, 'X'));
    EXPECT_EQ(CfgDevNameLen(full.b), 0);
    // Bytes behind the terminator are not part of the name.
    char odd[32] = {'A', 'B', 0, 'C', 'D', ' ', ' ', 'E'};
    EXPECT_EQ(CfgDevNameLen(odd), 2);
    EXPECT_EQ(CfgDevNameLen2(odd), 2);
}

// ---- entry search ----------------------------------------------------------

TEST_F(ConfigFile, EntrySearch)
{
    const std::string ab = entry("AB", "1", {reg1});
    // The table below stores a pointer to this text, so the string has to outlive the table.
    const std::string n29(29, 'N');
    const std::string abc = entry("AB C", "2", {reg1});
    // "AB C [SOP8]" has key B "AB C" and key A "AB". Key B is tried on the whole file before key
    // A, which is why the first row finds the second entry although AB comes earlier.
    struct Case {
        const char* what;
        std::string file;
        const char* device;
        const char* expectId; // nullptr: not found
    } cases[] = {
        {"key B preferred", ab + abc, "AB C [SOP8]", "2"},
        {"key A when B finds nothing", ab, "AB C [SOP8]", "1"},
        {"minus ends the key", entry("ABCD-X", "1", {reg1}) + entry("ABCD", "2", {reg1}), "ABCD-X [SOP8]",
         "2"},
        {"letter case differs", entry("abcd", "1", {reg1}), "ABCD", nullptr},
        {"longer entry name is another entry", entry("ABCDE", "1", {reg1}) + entry("ABCD", "2", {reg1}),
         "ABCD [SOP8]", "2"},
        {"bracket in free text", "notes [x] and [ more\r\n" + entry("ABCD", "1", {reg1}), "ABCD", "1"},
        {"doubled bracket", "[" + entry("ABCD", "1", {reg1}), "ABCD", "1"},
        {"29-character name", entry(n29, "1", {reg1}), n29.c_str(), "1"},
        {"no { after the name", "[ABCD] no brace\r\n", "ABCD", nullptr},
        {"empty file", "", "ABCD", nullptr},
        {"empty entry name never matches", "[] {\r\n}\r\n", "[SOP8]", nullptr},
    };
    for (const Case& c : cases) {
        const auto img = image(c.file);
        Name n(c.device);
        // A miss is reported as 0. A hit is the brace index plus 2 and so can never be 0.
        const int32_t expect = c.expectId ? posOf(c.file, c.expectId) : 0;
        EXPECT_EQ(findCfgEntry(img.data(), uint32_t(img.size()), n.b), expect) << c.what;
    }
    // A name of 30 characters cannot be an entry: "]" must lie within 30.
    const std::string thirty(30, 'N');
    const auto img = image(entry(thirty, "1", {reg1}));
    EXPECT_EQ(findCfgDevName(img.data(), uint32_t(img.size()), thirty.c_str(), 30), 0);
    // A key longer than the name given is refused, not read past its end.
    EXPECT_EQ(findCfgDevName(img.data(), uint32_t(img.size()), "NN", 5), 0);
}

TEST_F(ConfigFile, SearchStopsAtTheImageLength)
{
    // The entry lies behind the length: not found, although it is in memory.
    const std::string file = "xxxx" + entry("ABCD", "1", {reg1});
    const auto img = image(file);
    EXPECT_EQ(findCfgEntry(img.data(), 4, "ABCD"), 0);
    EXPECT_EQ(findCfgEntry(img.data(), uint32_t(img.size()), "ABCD"), posOf(file, "1"));
}

// ---- register count --------------------------------------------------------

TEST_F(ConfigFile, RegisterCount)
{
    // An entry with all three registers, about 200 characters long, that would count as 3 if its
    // closing brace were near enough.
    std::string tooFar = entry("ABCD", "1", {reg1, reg2, reg3});
    // The 600 spaces put the closing brace about 800 characters behind the opening one, beyond the
    // reach of the search.
    tooFar.insert(tooFar.rfind('}'), std::string(600, ' '));
    struct Case {
        const char* what;
        std::string file;
        // The value 0 covers a missing entry, a missing or distant closing brace and a line that
        // is too short; the caller cannot tell them apart.
        int32_t count;
    } cases[] = {
        {"one register", entry("ABCD", "1", {reg1}), 1},
        {"two registers, CR LF at the end", entry("ABCD", "1", {reg1, reg2}), 2},
        {"two registers, CR only at the end", entry("ABCD", "1", {reg1, reg2}, false), 2},
        {"three registers", entry("ABCD", "1", {reg1, reg2, reg3}), 3},
        {"five names make the count short", entry("ABCD", "1", {"A,B,C,D,E"}), 0},
        {"no } within 640 characters", tooFar, 0},
        {"no } at all", entry("ABCD", "1", {reg1, reg2}).substr(0, 60), 0},
        {"no entry", entry("WXYZ", "1", {reg1}), 0},
    };
    // The count and the parse judge an entry differently: the line with five names counts as 0
    // registers here, yet CfgOutData accepts the same line in the Parse test.
    for (const Case& c : cases) {
        const auto img = image(c.file);
        EXPECT_EQ(Find_Config_Byte_Long(img.data(), uint32_t(img.size()), "ABCD"), c.count) << c.what;
    }
}

// ---- parse -----------------------------------------------------------------

struct ParseCase {
    const char* what;
    std::string file;
    // The count handed to CfgOutData. It comes from the caller and may differ from what the entry
    // holds.
    int regCount;
    // 1 when the entry was taken, 0 when it was refused.
    uint8_t result;
    std::vector<std::string> names; // expected bit_fun_name cells 0.., when it parses
};

TEST_F(ConfigFile, Parse)
{
    // A cell keeps at most 24 characters. n24 just fits, and n30 loses its last six, the part
    // EXTRA1.
    const std::string n24(24, 'L');
    const std::string n30 = std::string(24, 'M') + "EXTRA1";
    std::string bareLf = entry("ABCD", "1", {reg1, reg2});
    // Removes the CR from each CR LF pair until none is left, so that the lines end with LF alone.
    for (size_t at; (at = bareLf.find("\r\n")) != std::string::npos;)
        bareLf.erase(at, 1);

    // Cells follow the order in the file: cell 0 is the first name, which belongs to bit 7, and
    // cell 8 begins register 2. A short line leaves the rest of its eight cells empty, so SUS is
    // still found in cell 8 after a first line with only two names.
    const ParseCase cases[] = {
        {"one register",
         entry("ABCD", "1", {reg1}),
         1,
         1,
         {"SRP", "SEC", "TB", "BP2", "BP1", "BP0", "WEL", "BUSY"}},
        {"two registers, CR only at the end",
         entry("ABCD", "1", {reg1, reg2}, false),
         2,
         1,
         {"SRP", "SEC", "TB", "BP2", "BP1", "BP0", "WEL", "BUSY", "SUS", "CMP", "LB3", "LB2", "LB1", "(R)",
          "QE", "SRP1"}},
        {"five names leave three bits empty",
         entry("ABCD", "1", {"A,B,C,D,E"}),
         1,
         1,
         {"A", "B", "C", "D", "E", "", "", ""}},
        {"24-character name swallows the comma",
         entry("ABCD", "1", {n24 + ",X,Y"}),
         1,
         1,
         {n24, "X", "Y", ""}},
        {"longer name is cut, the next keeps its bit",
         entry("ABCD", "1", {n30 + ",X,Y"}),
         1,
         1,
         {std::string(24, 'M'), "X", "Y", ""}},
        {"24-character name before the line end",
         entry("ABCD", "1", {"A," + n24, reg2}),
         2,
         1,
         {"A", n24, "", "", "", "", "", "", "SUS", "CMP"}},
        {"nine names", entry("ABCD", "1", {reg1 + ",EXTRA"}), 1, 0, {}},
        {"count 0", entry("ABCD", "1", {reg1}), 0, 0, {}},
        {"count 4", entry("ABCD", "1", {reg1, reg2, reg3}), 4, 0, {}},
        {"bare LF line ends", bareLf, 2, 0, {}},
        {"record counts more registers than the entry",
         entry("ABCD", "1", {reg1, reg2}),
         3,
         1,
         {"SRP", "SEC", "TB", "BP2",  "BP1", "BP0", "WEL", "BUSY", "SUS", "CMP", "LB3", "LB2",
          "LB1", "(R)", "QE", "SRP1", "",    "",    "",    "",     "",    "",    "",    ""}},
        {"same, last line ended by CR only",
         entry("ABCD", "1", {reg1}, false),
         2,
         1,
         {"SRP", "SEC", "TB", "BP2", "BP1", "BP0", "WEL", "BUSY", "", ""}},
        {"short code line", "[ABCD] {\r\nB07,B06\r\n" + reg1 + "\r\n}", 1, 0, {}},
    };
    for (const ParseCase& c : cases) {
        const auto img = image(c.file);
        const int32_t pos = findCfgEntry(img.data(), uint32_t(img.size()), "ABCD");
        // Each row must fail or pass in the parse itself, so a failed search ends the test here.
        ASSERT_NE(pos, 0) << c.what;
        std::memset(bit_fun_name, 'Z', sizeof bit_fun_name); // the parse clears it
        ASSERT_EQ(CfgOutData(img.data(), uint32_t(img.size()), pos, c.regCount), c.result) << c.what;
        // Only the listed cells are compared; a row may list fewer than it fills, and refused rows
        // list none.
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(bit_fun_name[i], c.names[i]) << c.what << " cell " << i;
        // The fill above put a Z here too. A 0 in each cell shows that the table was cleared even
        // for rows where the parse returned 0.
        for (const auto& cellName : bit_fun_name)
            EXPECT_EQ(cellName[configNameMax], 0) << c.what;
    }
}

TEST_F(ConfigFile, CodesAreCopied)
{
    // These codes differ from the usual B07 to B00 and still parse, so the code line is copied
    // without being checked against the bit order.
    const std::string file = "[ABCD] {\r\nA01,B02,C03,D04,E05,F06,G07,H08\r\n" + reg1 + "\r\n}\r\n";
    const auto img = image(file);
    const int32_t pos = findCfgEntry(img.data(), uint32_t(img.size()), "ABCD");
    ASSERT_EQ(CfgOutData(img.data(), uint32_t(img.size()), pos, 1), 1);
    EXPECT_STREQ(bit_name[0], "A01");
    EXPECT_STREQ(bit_name[7], "H08");
}

// Every truncation of a valid file: the search, count and parse stay inside
// the image, and a cut entry never parses.
TEST_F(ConfigFile, EveryTruncationIsSafe)
{
    // The last name line ends with CR alone, which puts the closing brace directly behind that CR.
    const std::string file = entry("W25Q64JV", "1", {reg1, reg2, reg3}, false);
    // Holds the shortest cut that parses; -1 means that none has parsed so far.
    int parsedAt = -1;
    // cut is the number of bytes kept, so the loop starts with an empty file and ends with the
    // whole one.
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        const auto img = image(file.substr(0, cut));
        // An empty vector may return any pointer from data(). Passing null makes the empty file a
        // fixed case: a null pointer with length 0.
        const uint8_t* data = img.empty() ? nullptr : img.data();
        const int32_t pos = findCfgEntry(data, uint32_t(img.size()), "W25Q64JV [SOP8]");
        (void)Find_Config_Byte_Long(data, uint32_t(img.size()), "W25Q64JV [SOP8]");
        // The position is tested first, so the parse runs only where the search found the entry.
        if (pos && CfgOutData(data, uint32_t(img.size()), pos, 3) && parsedAt < 0) parsedAt = int(cut);
        // Called even when the entry was not found or did not parse, so that its own handling of
        // these cases also stays inside the image.
        Set_Config_Load(data, uint32_t(img.size()), "W25Q64JV [SOP8]", 3);
    }
    // The parse needs the whole entry up to the last name line's CR.
    EXPECT_EQ(parsedAt, int(file.rfind('}')));
}

// Seeded random damage to a valid file (bytes changed, inserted, removed):
// every rule stays inside the image and every cell stays terminated.
TEST_F(ConfigFile, DamagedFilesStayInside)
{
    // The second entry matches key A of the device name, so the search can still find something to
    // parse when damage hits the first name.
    const std::string base = entry("AB C", "1", {reg1, reg2, reg3}) + entry("AB", "2", {reg1, reg2});
    // Mostly characters that have a meaning in the format, so that random edits hit its structure
    // and not just the free text.
    const char alphabet[] = "[]{},\r\n ABQE-";
    // The fixed seed gives the same sequence of files in each run, so a failing round can be
    // repeated.
    std::mt19937 rng(20261220);
    for (int round = 0; round < 3000; ++round) {
        std::string file = base;
        const int edits = 1 + int(rng() % 6);
        // Stops when erasing has left nothing, because the remainder below would divide by a size
        // of zero.
        for (int e = 0; e < edits && !file.empty(); ++e) {
            const size_t at = rng() % file.size();
            // sizeof counts the terminating zero of the literal; taking one off keeps it from
            // being chosen.
            const char ch = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
            case 0:
                file[at] = ch;
                break;
            case 1:
                file.insert(file.begin() + long(at), ch);
                break;
            default:
                // Takes out 1 to 40 characters. std::string::erase stops at the end of the text
                // when fewer are left.
                file.erase(at, 1 + rng() % 40);
                break;
            }
        }
        const auto img = image(file);
        const uint8_t* data = img.empty() ? nullptr : img.data();
        const auto len = uint32_t(img.size());
        // 0 and 4 lie outside the valid range of 1 to 3 and must be refused without harm to the
        // tables.
        for (int count = 0; count <= 4; ++count) {
            // Has to be set anew for each count, because the count check below may replace it with
            // the number found in the file.
            wusb.configRegCount = uint8_t(count);
            (void)Find_Config_Byte_Long(data, len, "AB C [SOP8]");
            (void)verify_current_config_byte_long(data, len, "AB C [SOP8]");
            Set_Config_Load(data, len, "AB C [SOP8]", count);
        }
        for (const auto& c : bit_fun_name)
            ASSERT_EQ(c[configNameMax], 0);
        // A result of 64 would mean that the cell has no terminator.
        for (auto* list : {str_list1, str_list2, str_list3})
            for (int bit = 0; bit < 8; ++bit)
                ASSERT_LT(strnlen(list[bit], 64), 64u);
    }
}

// ---- bit names -------------------------------------------------------------

TEST_F(ConfigFile, TransSTR)
{
    // Names that are not in the table come back unchanged, and so do names that differ in letter
    // case. Only an empty name gives an empty text.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"(R)", "Reserve"},
        {"TB", "Top/Botton Write Protect(TB)"},
        {"ADS", "Currect Address Mode (ADS)"},
        {"BP5", "Block Protect(BP5)"},
        {"LB", "Security Register LOCK (LB)"},
        {"LB4", "Security Register LOCK (LB4)"},
        {"SRP1", "Status Register Protect (SRP1)"},
        {"QE", "Quad Enable Bit(QE)"},
        {"SRWD", "Status Register Write Disable (SRWD)"},
        {"HOLD/RST", "Hold/Reset Pin Function (HOLD/RST)"},
        {"BP6", "BP6"}, // not in the table
        {"qe", "qe"},   // exact match only
        {"QE1", "QE1"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransSTR(c.in), c.out) << c.in;
}

TEST_F(ConfigFile, ListTextCells)
{
    // The fill shows that a cell is written in full: "XY" has to be followed by eight zeros, not
    // by old Z bytes.
    std::memset(wusb.regBitNames1, 'Z', sizeof wusb.regBitNames1);
    list1text(0, "BP0"); // position 0 is bit 7
    EXPECT_EQ(cell(7, str_list1), "Block Protect(BP0)");
    // The display table keeps the full text, while the cell in wusb takes only its first ten
    // characters.
    EXPECT_EQ(std::string(wusb.regBitNames1[7], 10), "Block Prot"); // no terminator
    list1text(7, "XY");
    EXPECT_EQ(cell(0, str_list1), "XY");
    EXPECT_EQ(std::string(wusb.regBitNames1[0], 10), std::string("XY\0\0\0\0\0\0\0\0", 10));
    list3text(1, "WEL");
    EXPECT_EQ(cell(6, str_list3), "Write Enable Bit(WEL)");
    EXPECT_EQ(wire(6, wusb.regBitNames3), "Write Enab");
    // Positions outside the line are ignored.
    list2text(8, "QE");
    list2text(-1, "QE");
    // The fixture's reset left this table empty, so a write by either call would show here.
    for (auto& c : str_list2)
        EXPECT_STREQ(c, "");
}

// ---- loading the names -----------------------------------------------------

TEST_F(ConfigFile, SetConfigLoadFillsTablesAndQe)
{
    const std::string file = entry("W25Q64JV", "1", {reg1, reg2, reg3});
    const auto img = image(file);
    wusb.configRegCount = 3;
    Set_Config_Load(img.data(), uint32_t(img.size()), "W25Q64JV [SOP8]", 3);
    // The first name on a line belongs to bit 7 and the last to bit 0.
    EXPECT_EQ(cell(7, str_list1), "Status Register Protect (SRP)");
    EXPECT_EQ(cell(0, str_list1), "Device Busy Bit(BUSY)");
    EXPECT_EQ(cell(1, str_list2), "Quad Enable Bit(QE)");
    EXPECT_EQ(cell(7, str_list3), "Hold/Reset Pin Function (HOLD/RST)");
    EXPECT_EQ(wire(0, wusb.regBitNames1), "Device Bus");
    // (R) is the sixth name of register 2, hence bit 2, and it reaches wusb in its translated
    // form.
    EXPECT_EQ(wire(2, wusb.regBitNames2), "Reserve");
    // "QE" is the seventh name of register 2: bit 1.
    EXPECT_EQ(wusb.qeBitPresent, 1);
    EXPECT_EQ(wusb.qeRegister, 2);
    EXPECT_EQ(wusb.qeBitIndex, 1);
    EXPECT_EQ(wusb.qeRegCount, 3);
}

TEST_F(ConfigFile, QeBitRules)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        // Registers are counted from 1. The bit is 7 less the zero-based place in the line, so the
        // second name gives 6.
        uint8_t present, reg, bit;
    } cases[] = {
        {"second name of register 2", {reg1, "(R),QE,(R),(R),(R),(R),(R),(R)"}, 1, 2, 6},
        {"QE1 counts", {"QE1,(R),(R),(R),(R),(R),WEL,BUSY", "(R),(R),(R),(R),(R),(R),(R),(R)"}, 1, 1, 7},
        {"the last QE wins", {"(R),(R),QE,(R),(R),(R),WEL,BUSY", "(R),(R),(R),(R),(R),(R),QE,(R)"}, 1, 2, 1},
        {"no QE", {reg1, "(R),(R),(R),(R),(R),(R),(R),(R)"}, 0, 9, 9},
        {"lower case is no QE", {reg1, "(R),(R),(R),(R),(R),(R),qe,(R)"}, 0, 9, 9},
    };
    // QE1 is taken as a quad enable name here although TransSTR has no text for it. Lines are read
    // in order, so a QE in register 2 replaces one found in register 1.
    for (const Case& c : cases) {
        const auto img = image(entry("GD25Q64", "1", c.lines));
        wusb.configRegCount = 2;
        wusb.qeRegister = 9; // kept when no QE name is met
        wusb.qeBitIndex = 9;
        // Starts at 1 so that the rows without a QE name prove it is cleared. The register and the
        // bit index are not cleared in that case.
        wusb.qeBitPresent = 1;
        Set_Config_Load(img.data(), uint32_t(img.size()), "GD25Q64", 2);
        EXPECT_EQ(wusb.qeBitPresent, c.present) << c.what;
        EXPECT_EQ(wusb.qeRegister, c.reg) << c.what;
        EXPECT_EQ(wusb.qeBitIndex, c.bit) << c.what;
    }
}

TEST_F(ConfigFile, NoEntryDefaults)
{
    const auto full = image(entry("W25Q64JV", "1", {reg1, reg2, reg3}));
    const auto other = image(entry("MX25L64", "1", {reg1}));
    // With a count of 1 only the first register gets defaults; with 3 all of them do.
    for (uint8_t count : {1, 3}) {
        config_reset();
        wusb.configRegCount = 3;
        // Loads a complete chip first, so that the defaults have longer texts to overwrite; the
        // assertion confirms that they are in place.
        Set_Config_Load(full.data(), uint32_t(full.size()), "W25Q64JV", 3);
        ASSERT_EQ(cell(1, str_list2), "Quad Enable Bit(QE)");
        wusb.configRegCount = count;
        // The file has no entry for this chip, which leads to the default names and not to a
        // refusal.
        Set_Config_Load(other.data(), uint32_t(other.size()), "W25Q128JV", count);
        // Defaults are stored as they are, without translation: the cell holds (R), not Reserve.
        for (int bit = 2; bit < 8; ++bit)
            EXPECT_EQ(cell(bit, str_list1), "(R)");
        EXPECT_EQ(cell(1, str_list1), "WEL");
        // After a long display name the cell holds exactly the default.
        EXPECT_EQ(cell(0, str_list1), "BUSY");
        EXPECT_EQ(std::string(wusb.regBitNames1[0], 10), std::string("BUSY\0\0\0\0\0\0", 10));
        // A missing entry clears all three QE fields. An entry that parses but has no QE name
        // clears only the first of them.
        EXPECT_EQ(wusb.qeBitPresent, 0);
        EXPECT_EQ(wusb.qeRegister, 0);
        EXPECT_EQ(wusb.qeBitIndex, 0);
        EXPECT_EQ(wusb.qeRegCount, count);
        // Registers beyond the count are left alone, so the names of the chip loaded before remain
        // there.
        if (count == 1) {
            EXPECT_EQ(cell(1, str_list2), "Quad Enable Bit(QE)") << "register 2 keeps its names";
            EXPECT_EQ(cell(7, str_list3), "Hold/Reset Pin Function (HOLD/RST)");
        } else {
            for (int bit = 0; bit < 8; ++bit) {
                EXPECT_EQ(cell(bit, str_list2), "(R)");
                EXPECT_EQ(cell(bit, str_list3), "(R)");
            }
        }
    }
}

TEST_F(ConfigFile, MalformedEntryKeepsEverything)
{
    const auto good = image(entry("W25Q64JV", "1", {reg1, reg2}));
    // A ninth name on the first line makes the parse refuse the entry although the search finds
    // it.
    const auto bad = image(entry("W25Q32JV", "1", {reg1 + ",NINTH", reg2}));
    wusb.configRegCount = 2;
    Set_Config_Load(good.data(), uint32_t(good.size()), "W25Q64JV", 2);
    // Taken after a good load, so an unwanted clearing would show up as well as an unwanted write.
    wusb_def before = wusb;
    char list1[8][64], list2[8][64];
    std::memcpy(list1, str_list1, sizeof list1);
    std::memcpy(list2, str_list2, sizeof list2);
    for (int count : {2, 0, 4}) {
        Set_Config_Load(bad.data(), uint32_t(bad.size()), "W25Q32JV", count);
        // Tries the good entry with a count that is not allowed. In the round for 2 it gets 0
        // instead, since 2 would load normally.
        Set_Config_Load(good.data(), uint32_t(good.size()), "W25Q64JV", count == 2 ? 0 : count);
        // Compares the whole record, which includes the short names and the QE fields.
        EXPECT_EQ(std::memcmp(&before, &wusb, sizeof wusb), 0) << count;
        EXPECT_EQ(std::memcmp(list1, str_list1, sizeof list1), 0) << count;
        EXPECT_EQ(std::memcmp(list2, str_list2, sizeof list2), 0) << count;
    }
}

// ---- count check -----------------------------------------------------------

TEST_F(ConfigFile, CountCheck)
{
    const std::string notFound = "Warning:Coing.not found，please contact then manufact.to add。";
    const std::string notFoundZh = "敬告: 没有找到配置，请联系厂家增加。";
    const std::string differ = "Warning: Different config lengths!";
    const std::string differZh = "敬告: 配置长度不同!";
    // The entry ONE has a line with five names, which counts as 0 registers, so the check treats
    // it like a missing entry.
    const std::string file = entry("W25Q64JV", "1", {reg1, reg2}) + entry("ONE", "2", {"A,B,C,D,E"});
    struct Case {
        const char* what;
        uint8_t chipType;
        const char* device;
        uint8_t countBefore;
        std::string text; // "" = nothing shown
        // When the counts differ, the record takes the file's number, for example 3 becomes 2.
        // When nothing is found, the record keeps its own.
        uint8_t countAfter;
    } cases[] = {
        {"counts agree", 1, "W25Q64JV", 2, "", 2},
        {"file counts 2", 1, "W25Q64JV", 3, differ, 2},
        {"SPI NAND is checked", 2, "W25Q64JV", 1, differ, 2},
        {"no entry", 1, "MX25L64", 1, notFound, 1},
        {"five names: not found", 1, "ONE", 1, notFound, 1},
        {"EEPROM skipped", 3, "MX25L64", 1, "", 1},
        {"MicroWire skipped", 4, "W25Q64JV", 3, "", 3},
        {"MCU skipped", 5, "W25Q64JV", 3, "", 3},
        {"no chip skipped", 0, "W25Q64JV", 3, "", 3},
    };
    const auto img = image(file);
    for (const Case& c : cases) {
        // Types 1 and 2 are checked; types 0, 3, 4 and 5 are passed over even when the counts
        // differ or the entry is missing.
        wusb.chipType = c.chipType;
        wusb.configRegCount = c.countBefore;
        const config_count_warning w =
            verify_current_config_byte_long(img.data(), uint32_t(img.size()), c.device);
        // A warning is shown exactly when there is a text, so the two are tested against each
        // other.
        EXPECT_EQ(w.show, !c.text.empty()) << c.what;
        EXPECT_EQ(w.text(0), c.text) << c.what;
        if (c.text == differ) {
            // Language 0 gives the English text and 1 the Chinese one.
            EXPECT_EQ(w.text(1), differZh) << c.what;
        }
        if (c.text == notFound) {
            EXPECT_EQ(w.text(1), notFoundZh) << c.what;
        }
        EXPECT_EQ(wusb.configRegCount, c.countAfter) << c.what;
    }
}

} // namespace
