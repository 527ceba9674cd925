// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that need no programmer: the catalogue and data files.
#include "buffer/buffer_sums.h"
#include "catalogue/device_file.h"
#include "catalogue/display_text.h"
#include "catalogue/records.h"
#include "chips.h"
#include "commands.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "data_io.h"
#include "output.h"

#include <cstdio>
#include <cstring>

namespace {

// Answers list, info, select, convert and checksum requests, printing each result as a JSON object
// paired with a text form. The first three go through prepareCatalogue, which has to succeed
// before the chip list or the global records manuf and devi are used; the other two work on a
// plain file. Input that cannot be prepared ends in exitUsage, while a catalogue that cannot be
// saved ends in exitFailed.
std::string hexId(uint32_t id)
{
    char buf[16];
    // Six digits is a minimum width: 0x20 prints as 0x000020, and a full 32-bit value takes 10
    // characters, which still fits.
    std::snprintf(buf, sizeof buf, "0x%06X", id);
    return buf;
}

std::string field(const char* f, size_t n)
{
    // strnlen stops at the field size, so a name that fills its array without a terminating zero
    // is not read past its end.
    return charTosys(std::string(f, strnlen(f, n)));
}

} // namespace

int cmdList(CommandContext& c)
{
    if (!prepareCatalogue(c, false)) return exitUsage;
    const uint8_t type = chipTypeCode(c.opt.type);
    const std::string needle = c.opt.args.empty() ? "" : asciiLower(c.opt.args[0]);
    for (const ChipEntry& e : catalogueChips()) {
        // Type code 0 means no type filter.
        if (type != 0 && e.chipType != type) continue;
        // The search ignores case and looks at the device name only, so a manufacturer's name as
        // the search word does not select its chips.
        if (!needle.empty() && asciiLower(e.device).find(needle) == std::string::npos) continue;
        std::string size = ret_flash_size(int32_t(e.chipSize));
        JsonObject o;
        o.add("event", "device")
            .add("manufacturer", e.manufacturer)
            .add("device", e.device)
            .add("type", chipTypeName(e.chipType))
            .add("size", e.chipSize)
            .add("id", hexId(e.chipId));
        char line[256];
        // The widths are minimums, so a long name pushes the later columns right, and snprintf
        // cuts the line at 255 characters. An ID of 0 shows as "-" here but as 0x000000 in the
        // JSON object.
        std::snprintf(line, sizeof line, "%-40s %-9s %-10s %s", e.fullName().c_str(),
                      chipTypeName(e.chipType), size.c_str(), e.chipId ? hexId(e.chipId).c_str() : "-");
        c.printer.record(o, line);
    }
    return exitOk;
}

int cmdInfo(CommandContext& c)
{
    if (!prepareCatalogue(c, false)) return exitUsage;
    const bool zh = wusb.languageFlag == 1;
    const std::string maker = field(manuf.manufName, sizeof manuf.manufName);
    const std::string name = field(devi.deviceName, sizeof devi.deviceName);
    const std::string size = ret_flash_size(int32_t(uint32_t(devi.chipSize)));
    JsonObject o;
    // The "stored" member is true when the options named no chip.
    o.add("event", "info")
        .add("manufacturer", maker)
        .add("device", name)
        .add("type", chipTypeName(devi.chipType))
        .add("size", uint32_t(devi.chipSize))
        .add("id", hexId(devi.chipId))
        .add("voltage", ret_device_volt(devi.voltageCode))
        .add("application", field(devi.appFileName, sizeof devi.appFileName))
        .add("config_file", field(devi.configFileName, sizeof devi.configFileName))
        .add("config_registers", int(devi.configRegCount))
        .add("security_registers", uint32_t(devi.secRegSize))
        .add("stored", c.opt.chip.empty());
    std::string text = std::string(zh ? "供应商名: " : "Manufacturer: ") + maker + "\n" +
                       (zh ? "芯片型号: " : "Device Type : ") + charTosys(ret_Type_name(devi.deviceName)) +
                       "\n" + (zh ? "内存大小: " : "Device Size : ") + size + "\n" +
                       "Type        : " + chipTypeName(devi.chipType) + "\n" +
                       "Chip ID     : " + hexId(devi.chipId) + "\n" +
                       "Voltage     : " + ret_device_volt(devi.voltageCode) + "V\n" +
                       "Application : " + field(devi.appFileName, sizeof devi.appFileName) + "\n" +
                       "Registers   : " + std::to_string(devi.configRegCount) + " configuration, " +
                       std::to_string(uint32_t(devi.secRegSize)) + " security bytes";
    c.printer.record(o, text);
    return exitOk;
}

int cmdSelect(CommandContext& c)
{
    // The chip arrives as a positional argument, so it is put into a copy of the options for
    // prepareCatalogue to find, and the caller's options stay as they were.
    CliOptions withChip = c.opt;
    withChip.chip = c.opt.args[0];
    CommandContext cc{withChip, c.printer, c.io};
    if (!prepareCatalogue(cc, false)) return exitUsage;
    if (SaveDeviceFile() != 0) {
        c.printer.error("cannot write the catalogue: " + deviceFileSaveStatus().english);
        return exitFailed;
    }
    const std::string full =
        field(manuf.manufName, sizeof manuf.manufName) + "/" + field(devi.deviceName, sizeof devi.deviceName);
    c.printer.record(JsonObject().add("event", "selected").add("chip", full), "Selected " + full);
    return exitOk;
}

int cmdConvert(CommandContext& c)
{
    const std::string& in = c.opt.args[0];
    const std::string& outPath = c.opt.args[1];
    LoadedFile f;
    std::string reason;
    // Fault 1 maps to exitUsage and any other nonzero fault to exitFailed.
    if (int fault = convertPlainFile(in, c.io.in, outPath, c.io.out, f, reason)) {
        c.printer.error(reason);
        return fault == 1 ? exitUsage : exitFailed;
    }
    c.printer.record(JsonObject().add("event", "converted").add("size", f.size).add("hex", f.hex),
                     "Converted 0x" + decToHex(int32_t(f.size)) + " bytes");
    return exitOk;
}

int cmdChecksum(CommandContext& c)
{
    LoadedFile f;
    std::string reason;
    if (!loadPlainFile(c.opt.args[0], c.io.in, f, reason)) {
        c.printer.error(reason);
        return exitUsage;
    }
    // Only the first f.size bytes are summed, so whatever lies behind the file in UserBuff does
    // not affect the result.
    uint32_t sum = byteSum(UserBuff, f.size);
    c.printer.record(
        JsonObject().add("event", "checksum").add("size", f.size).add("sum", sum).add("text", sumText(sum)),
        "Size: 0x" + decToHex(int32_t(f.size)) + "  File Checksum: " + sumText(sum));
    return exitOk;
}
