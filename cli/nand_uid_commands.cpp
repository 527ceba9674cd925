// SPDX-License-Identifier: GPL-3.0-or-later
// The SPI NAND partition table of a run (--partitions), the partitions
// command that shows and builds partition files, and uid-derive.
#include "catalogue/records.h"
#include "commands.h"
#include "common/gbk.h"
#include "common/wusb.h"
#include "nand/partitions.h"
#include "output.h"
#include "uid/uid_derive.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The partition table as records, one per entry, then a summary.
void printTable(CommandContext& c, const partition_def& t, const std::string& path)
{
    // The rows are counted once, and the summary below reports the same count. The records carry
    // the raw block numbers, while partitionCell shapes only the cells of the text line.
    const uint32_t rows = partition_rows(t);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t s = t.partStart[i], l = t.partLast[i], u = t.partUsed[i];
        c.printer.record(JsonObject()
                             .add("event", "partition")
                             .add("no", i)
                             .add("start", s)
                             .add("last", l)
                             .add("used", u)
                             .add("reserved", uint32_t(t.partReserved[i])),
                         "Partition " + std::to_string(i) + ": Start Block " + partitionCell(s) +
                             "  Last Block " + partitionCell(l) + "  Used Blocks " + partitionCell(u));
    }
    c.printer.record(JsonObject().add("event", "partitions").add("file", path).add("count", rows),
                     "Partitions Table: " + std::to_string(rows) + (rows == 1 ? " entry" : " entries") +
                         " (" + path + ")");
}

// Reads FILE as the dialog's Open does, but a file it would not take stops
// the command with a reason instead of emptying the table.
bool readTableFile(CommandContext& c, const std::string& option, const std::string& path, partition_def& t)
{
    // The option prefix lets both callers share these messages: applyPartitions passes
    // "--partitions: ", cmdPartitions an empty prefix because its path is a plain argument. Both
    // stop on false and do not use t afterwards.
    switch (partition_file_read(path, t)) {
    case PartitionFileResult::ok:
        return true;
    case PartitionFileResult::tooLarge:
        c.printer.error(option + path + " is larger than 128 bytes (partition >128 byte!)");
        return false;
    default:
        c.printer.error(option + "cannot read " + path + " (missing, empty or not a file)");
        return false;
    }
}

// A block number: decimal, or hexadecimal after 0x.
bool parseBlock(const std::string& text, uint32_t& out)
{
    // strtoull would take a sign itself and wrap "-1" to a huge number, so signs are refused
    // first. The second test on digits catches one that follows the prefix, as in "0x-5".
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    int base = 10;
    std::string digits = text;
    // "0x1F" becomes the digits "1F" in base 16, which is 31. A bare "0x" stays decimal and fails
    // below because strtoull stops at the x. A leading zero does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
    }
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like this call's.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(digits.c_str(), &end, base);
    if (errno != 0 || *end != 0 || digits.empty() || digits[0] == '-' || digits[0] == '+' ||
        v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

// Splits START:LAST:USED into exactly three block numbers and hands them on as decimal text, so
// "0x10" reaches partition_add as "16". The input is filled only after all three have parsed.
bool parseEntry(const std::string& text, PartitionInput& in, std::string& reason)
{
    std::string parts[3];
    size_t from = 0, n = 0;
    // The break leaves n at the index of the last piece, so only three pieces end with n == 2.
    // "0:9" stops at n = 1, and "0:9:10:1" runs the loop out with n = 3; both are refused.
    for (; n < 3; ++n) {
        const size_t colon = text.find(':', from);
        parts[n] = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    uint32_t v[3];
    if (n != 2 || !parseBlock(parts[0], v[0]) || !parseBlock(parts[1], v[1]) || !parseBlock(parts[2], v[2])) {
        reason = "partition entry \"" + text + "\" is not START:LAST:USED (block numbers)";
        return false;
    }
    // Canonical decimal text: what the dialog's boxes read without loss.
    in = {std::to_string(v[0]), std::to_string(v[1]), std::to_string(v[2]), false};
    return true;
}

// Accepts 16 hexadecimal digits with spaces, colons or dashes anywhere between them and an
// optional 0x in front. The array is written only once the whole text has passed.
bool parseUid(const std::string& text, uint8_t uid[uidBytes])
{
    std::string hex;
    for (char ch : text)
        if (ch != ' ' && ch != ':' && ch != '-') hex += ch;
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
    if (hex.size() != 2 * uidBytes || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // Two digits make one byte, in the order typed: a text beginning "D1 64" gives uid[0] = 0xD1
    // and uid[1] = 0x64.
    for (size_t i = 0; i < uidBytes; ++i)
        uid[i] = uint8_t(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
}

} // namespace

bool applyPartitions(CommandContext& c)
{
    if (c.opt.partitionsPath.empty()) return true;
    if (wusb.chipType != chipTypeSpiNand) {
        c.printer.error("--partitions: the chip is not an SPI NAND flash");
        return false;
    }
    partition_def t = nand_part_table(wusb);
    if (!readTableFile(c, "--partitions: ", c.opt.partitionsPath, t)) return false;
    // The entries as the partition dialogs would have taken them, and
    // inside the chip: one line per fault.
    const uint32_t blockSize = uint32_t(wusb.nandBlockSize);
    const uint32_t blocks = blockSize ? uint32_t(uint64_t(uint32_t(wusb.chipSize)) / blockSize) : 0;
    const std::vector<PartitionFault> faults = partition_table_faults(t, blocks);
    for (const PartitionFault& f : faults)
        c.printer.error("--partitions: " + c.opt.partitionsPath + ", entry " + std::to_string(f.entry) +
                        ": " + partitionCheckText(f.check)->en +
                        (f.check == PartitionCheck::pastLastBlock
                             ? " (the chip has " + std::to_string(blocks) + " blocks)"
                             : std::string()));
    if (!faults.empty()) return false;
    nand_set_part_table(wusb, t);
    printTable(c, t, c.opt.partitionsPath);
    // The table takes effect only in the partition bad-block mode.
    if (wusb.nandBadBlockMode != 1) {
        wusb.nandBadBlockMode = 1;
        c.printer.record(JsonObject().add("event", "bad_block_mode").add("mode", "partitions"),
                         "Bad block mode: partitions (selected by --partitions for this run)");
    }
    return true;
}

// With FILE alone the table is read and shown; with entries after it a new table is built from
// empty, and what FILE held before plays no part in it.
int cmdPartitions(CommandContext& c)
{
    const std::string& path = c.opt.args[0];
    partition_def t{};
    if (c.opt.args.size() == 1) {
        if (!readTableFile(c, "", path, t)) return exitUsage;
        printTable(c, t, path);
        return exitOk;
    }
    // Each entry is checked against the table built by the entries before it, so their order
    // matters. The first one refused ends the command before the write, leaving FILE untouched.
    for (size_t i = 1; i < c.opt.args.size(); ++i) {
        PartitionInput in;
        std::string reason;
        if (!parseEntry(c.opt.args[i], in, reason)) {
            c.printer.error(reason);
            return exitUsage;
        }
        const PartitionCheck check = partition_add(t, in);
        if (check != PartitionCheck::ok) {
            c.printer.error("partition entry " + c.opt.args[i] + ": " +
                            partitionCheckText(check)->text(wusb.languageFlag));
            return exitUsage;
        }
    }
    const PartitionFileResult r = partition_file_write(path, t);
    if (r != PartitionFileResult::ok) {
        c.printer.error("cannot write " + path + ": " + partitionFileText(r)->text(wusb.languageFlag));
        return exitFailed;
    }
    printTable(c, t, path);
    c.printer.line(partitionFileText(r)->text(wusb.languageFlag), 0);
    return exitOk;
}

// The arguments come as mode, key and UID. A bad mode or UID is a usage error; a failure inside
// the derivation returns exitFailed.
int cmdUidDerive(CommandContext& c)
{
    UidMode mode;
    if (!uidModeFromName(c.opt.args[0], mode)) {
        c.printer.error("uid-derive: the mode must be MD5, SHA1, SHA256 or XORS");
        return exitUsage;
    }
    uint8_t uid[uidBytes];
    if (!parseUid(c.opt.args[2], uid)) {
        c.printer.error("uid-derive: the UID must be 8 bytes in hexadecimal (16 digits)");
        return exitUsage;
    }
    // The key goes in as the dialog takes it: the text's bytes in the narrow
    // code page.
    const std::string& key = c.opt.args[1];
    const std::string result = uid_derive(mode, uid, sysTochar(key));
    // uid_derive reports failure through its result string, so the two error texts have to be
    // sorted out before the result is grouped and printed as a code.
    if (result == uidMemoryError || result == uidDigestError) {
        c.printer.error(std::string("uid-derive: ") + result);
        return exitFailed;
    }
    const std::string grouped = str_ge(result);
    c.printer.record(JsonObject()
                         .add("event", "uid")
                         .add("mode", uidModeName(mode))
                         .add("uid", bytes_to_hex_string(uid, uidBytes))
                         .add("key_length", uint32_t(utf8Length(key)))
                         .add("result", result)
                         .add("grouped", grouped),
                     "Output Result: " + grouped);
    return exitOk;
}
