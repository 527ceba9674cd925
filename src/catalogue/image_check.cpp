// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/image_check.h"

#include "catalogue/records.h"
#include "common/buffers.h"

#include <cstring>
#include <string>

namespace {
// Checks a catalogue file held in memory and reports the first problem found, as a status with an
// English and a Chinese text. checkCatalogueImage works inwards: file size, header offsets and
// counts, manufacturer records, device records and finally the stored selection. Each stage relies
// on the bounds proved before it to keep its reads inside the image, so the order matters. Records
// are copied out before use, so the image needs no particular alignment.
CatalogueMessage fail(CatalogueStatus s, std::string en, std::string zh)
{
    return {{"device file: " + en, "器件文件：" + zh}, s};
}

// Looks for a zero byte inside the field, so that reading it as a string stops within the record.
// A name of 24 characters in the 24-byte manufName fails, one of 23 passes.
bool terminated(const char* field, size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}

std::string num(uint64_t v)
{
    return std::to_string(v);
}
} // namespace

CatalogueMessage checkCatalogueImage(const uint8_t* image, size_t size)
{
    using S = CatalogueStatus;
    // The size tests come before anything is read, so the header copy below stays within the file.
    if (size == 0) return fail(S::fileEmpty, "the file is empty", "文件为空");
    if (size > deviceBuffSize)
        return fail(S::fileTooLarge, "the file is larger than 4 MiB (" + num(size) + " bytes)",
                    "文件大于 4 MiB（" + num(size) + " 字节）");
    if (size < catalogueHeaderSize)
        return fail(S::headerTruncated, "the file is shorter than its 256-byte header",
                    "文件短于 256 字节的文件头");

    fhead_def h;
    std::memcpy(&h, image, sizeof h);
    if (h.manufTableOffset != catalogueManufTableOffset)
        return fail(S::manufTableMisplaced,
                    "the manufacturer table is at " + num(h.manufTableOffset) + ", not at 256",
                    "厂商表位于 " + num(h.manufTableOffset) + "，而不是 256");
    if (h.deviceTableOffset != catalogueDeviceTableOffset)
        return fail(S::deviceTableMisplaced,
                    "the device table is at " + num(h.deviceTableOffset) + ", not at 12288",
                    "器件表位于 " + num(h.deviceTableOffset) + "，而不是 12288");
    // Held in 64 bits so that the products and sums with record sizes below cannot wrap as they
    // could in 32.
    const uint64_t manufCount = h.manufCount, deviceCount = h.deviceCount;
    // From 256 to 12288 there are 12032 bytes, room for 376 records of 32 bytes. More would run
    // into the device table.
    if (manufCount > catalogueMaxManufacturers)
        return fail(S::tooManyManufacturers,
                    num(manufCount) + " manufacturers do not fit before the device table (at most 376)",
                    num(manufCount) + " 个厂商超出器件表之前的空间（最多 376 个）");
    if (manufCount == 0 || deviceCount == 0)
        return fail(S::noDevices, "the catalogue lists no devices", "目录中没有器件");
    const uint64_t tableEnd = uint64_t(catalogueDeviceTableOffset) + deviceCount * sizeof(device_def);
    // A longer file passes: only the end of the table counts. As there is at least one device,
    // passing also proves that the whole manufacturer table, which lies before the devices, is
    // inside the file.
    if (tableEnd > size)
        return fail(
            S::deviceTableOutsideFile,
            num(deviceCount) + " device records need " + num(tableEnd) + " bytes, the file has " + num(size),
            num(deviceCount) + " 个器件记录需要 " + num(tableEnd) + " 字节，文件只有 " + num(size) + " 字节");

    for (uint64_t i = 0; i < manufCount; ++i) {
        manuf_def m;
        std::memcpy(&m, image + catalogueManufTableOffset + i * sizeof m, sizeof m);
        if (!terminated(m.manufName, sizeof m.manufName))
            return fail(S::manufNameUnterminated,
                        "the name of manufacturer " + num(i) + " has no terminator within 24 bytes",
                        "厂商 " + num(i) + " 的名称在 24 字节内没有结束符");
        const uint64_t first = m.firstDeviceOffset, count = m.deviceCount;
        // The lower bound is tested first, because the unsigned subtraction after it would wrap
        // for a smaller offset. The group must then start on a record boundary and end within the
        // table: with 4 devices in all, a group starting at record 2 with a count of 3 would end
        // at 5 and is refused.
        if (first < catalogueDeviceTableOffset || (first - catalogueDeviceTableOffset) % sizeof(device_def) ||
            first + count * sizeof(device_def) > tableEnd)
            return fail(S::manufGroupOutsideTable,
                        "the devices of manufacturer " + num(i) + " lie outside the device table",
                        "厂商 " + num(i) + " 的器件超出器件表");
    }
    // Walks the whole table by position, so a record is checked even if no manufacturer's group
    // contains it.
    for (uint64_t j = 0; j < deviceCount; ++j) {
        device_def d;
        std::memcpy(&d, image + catalogueDeviceTableOffset + j * sizeof d, sizeof d);
        if (!terminated(d.deviceName, sizeof d.deviceName))
            return fail(S::deviceNameUnterminated,
                        "the name of device " + num(j) + " has no terminator within 32 bytes",
                        "器件 " + num(j) + " 的名称在 32 字节内没有结束符");
        if (!terminated(d.appFileName, sizeof d.appFileName) ||
            !terminated(d.configFileName, sizeof d.configFileName))
            return fail(S::fileNameUnterminated,
                        "a file name of device " + num(j) + " has no terminator within 20 bytes",
                        "器件 " + num(j) + " 的文件名在 20 字节内没有结束符");
        // What every operation relies on: a chip class the programmer has
        // algorithms for, and a memory that exists and fits the data buffer.
        const std::string name(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName));
        if (d.chipType < chipTypeSpiNor || d.chipType > chipTypeMcu)
            return fail(S::deviceRecordInvalid,
                        "device " + num(j) + " (" + name + ") has chip type " + num(d.chipType) + ", not 1-5",
                        "器件 " + num(j) + "（" + name + "）的芯片类型为 " + num(d.chipType) + "，不是 1-5");
        // The sum is taken in 64 bits so that two large sizes cannot wrap to a small one. A chip
        // of exactly 512 MiB passes with no security registers, but with 256 bytes of them it is
        // refused.
        if (d.chipSize == 0 || uint64_t(d.chipSize) + d.secRegSize > UserBuffSize)
            return fail(S::deviceRecordInvalid,
                        "device " + num(j) + " (" + name + ") has chip size " + num(d.chipSize) +
                            " and security register size " + num(d.secRegSize) +
                            ": the memory must be 1 byte to 512 MiB",
                        "器件 " + num(j) + "（" + name + "）的容量为 " + num(d.chipSize) + "，安全寄存器为 " +
                            num(d.secRegSize) + "：存储区必须在 1 字节到 512 MiB 之间");
    }

    // The stored selection must name a device of the manufacturer it names.
    const uint64_t mi = h.currManufIndex, di = h.currDeviceIndex;
    // The stored offset must be exactly the one its index gives; index 2 requires 256 + 2 * 32 =
    // 320. This comes before the copy below, which reads at that offset.
    bool selectionOk =
        mi < manufCount && h.currManufOffset == catalogueManufTableOffset + mi * sizeof(manuf_def);
    if (selectionOk) {
        manuf_def m;
        std::memcpy(&m, image + h.currManufOffset, sizeof m);
        // di counts within the manufacturer's own group, so 0 means its first device and a
        // manufacturer without devices can never be the selection. The loop above has already
        // placed the group inside the table, so a match points at a checked record.
        selectionOk =
            di < m.deviceCount && h.currDeviceOffset == m.firstDeviceOffset + di * sizeof(device_def);
    }
    if (!selectionOk)
        return fail(S::selectionInvalid, "the stored current device does not point at a device record",
                    "保存的当前器件没有指向器件记录");
    return catalogueOk();
}
