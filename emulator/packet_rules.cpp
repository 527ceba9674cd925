// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/packet_rules.h"

#include "emulator/programmer_internal.h"
#include "link/protocol.h"

namespace emu {

using namespace detail;

namespace {

// Checks the fields of a command packet against each other and works out how many data bytes the
// host sends after it. Both answers rest on a table of constant shapes giving the tag, block size,
// data length and flags; commandShape picks the entry by command code and, for chip commands, by
// operation. packetRefusal compares the packet with its entry and returns the first objection, or
// nullptr, while outDataLength reads the entry without validating the packet. No state is kept, so
// results depend on the packet alone. R and N keep the table columns narrow.
constexpr bool R = true, N = false;

//                                   tag       kb           1st fin out                 fill chip range
constexpr CommandShape statusShape{usbStCmd, 0, N, N, 0, N, N, N};
constexpr CommandShape txSingle{usbTxCmd, 0, N, N, 0, N, N, N};
constexpr CommandShape rxSingle{usbRxCmd, 0, N, N, 0, N, N, N};
constexpr CommandShape txChip{usbTxCmd, 0, N, N, 0, N, R, N};
constexpr CommandShape rxChip{usbRxCmd, 0, N, N, 0, N, R, N};
constexpr CommandShape txChipRange{usbTxCmd, 0, N, N, 0, N, R, R};
constexpr CommandShape chipWrite{usbTxCmd, 32, R, R, usbBlockLen, R, R, N};
constexpr CommandShape chipRead{usbRxCmd, 32, N, N, 0, N, R, N};
constexpr CommandShape secWrite{usbTxCmd, 8, R, R, usbSecRegLen, N, R, N};
constexpr CommandShape secRead{usbRxCmd, 8, N, N, 0, N, R, N};
constexpr CommandShape areaErase{usbTxCmd, 0, N, N, 0, N, N, R};
constexpr CommandShape userWrite{usbTxCmd, 32, N, R, usbBlockLen, R, N, N};
constexpr CommandShape userRead{usbRxCmd, 32, N, N, 0, N, N, N};
// The data length stays 0 here because areaBlockKb marks a size chosen by the packet;
// outDataLength computes the real length from the packet's block size.
constexpr CommandShape areaWrite{usbTxCmd, areaBlockKb, R, N, 0, N, N, N};
constexpr CommandShape areaRead{usbRxCmd, areaBlockKb, N, N, 0, N, N, N};
constexpr CommandShape optionDown{usbTxCmd, 2, R, R, usbSettingsLen, N, N, N};
constexpr CommandShape optionUp{usbRxCmd, 2, N, N, 0, N, N, N};
// The pin test and the working voltage need no prepared chip: the contacts
// are tested with the supply off, and the voltage is the programmer's own.
constexpr CommandShape txOwn = txSingle;
constexpr CommandShape rxOwn = rxSingle;

const CommandShape* chipShape(uint8_t op)
{
    switch (op) {
    case opInit:
    case opUnInit:
        return &txOwn;
    case opErase:
    case opEraseSmart:
    case opBlank:
        return &txChipRange;
    case opRead:
        return &chipRead;
    case opWrit:
        return &chipWrite;
    case opReadCfg:
    case opReadID_9F:
    case opReadID_90:
    case opReadUID_4B:
        return &rxChip;
    case opWritCfg:
    case opEraseOtpSecReg:
        return &txChip;
    case opReadPin:
    case opReadWorkVolt:
        return &rxOwn;
    case opWritWorkVolt:
        return &txOwn;
    case opReadOtpSecReg:
        return &secRead;
    case opWriteOtpSecReg:
        return &secWrite;
    default:
        return nullptr;
    }
}

bool areaKb(uint8_t kb)
{
    return kb == 2 || kb == 4 || kb == 8 || kb == 32;
}

} // namespace

// Returns the address of a shared table entry, or nullptr for an unknown command or operation.
// packetRefusal and outDataLength tell entries apart by address, so returning a copy would break
// their special cases. chipOp matters only with cmdChip.
const CommandShape* commandShape(uint8_t cmdCode, uint8_t chipOp)
{
    switch (cmdCode) {
    case cmdStatus:
        return &statusShape;
    case cmdChip:
        return chipShape(chipOp);
    case cmdUserErase:
        return &areaErase;
    case cmdUserRead:
        return &userRead;
    case cmdUserWrit:
        return &userWrite;
    case cmdCoreErase:
    case cmdWorkErase:
        return &areaErase;
    case cmdCoreRead:
    case cmdWorkRead:
        return &areaRead;
    case cmdCoreWrit:
    case cmdWorkWrit:
        return &areaWrite;
    case cmdReadVersions:
        return &rxSingle;
    case cmdOptionDownLoad:
        return &optionDown;
    case cmdOptionUpLoad:
        return &optionUp;
    case cmdResetToBoot:
    case cmdResetToApp:
        return &txSingle;
    default:
        return nullptr;
    }
}

const CommandShape* commandShape(const uint8_t* p)
{
    return commandShape(p[pktCmdCode], p[pktChipOp]);
}

// p must hold usbPacketLen bytes, as the status query is scanned to the end. The order matters:
// the shape lookup comes before every check that dereferences s.
const char* packetRefusal(const uint8_t* p)
{
    if (!tagIs(p, usbStCmd) && !tagIs(p, usbTxCmd) && !tagIs(p, usbRxCmd)) return "unknown tag";
    if (tagIs(p, usbStCmd)) {
        // The status query is the tag alone.
        for (size_t i = usbTagLen; i < usbPacketLen; ++i)
            if (p[i]) return "status query with fields set";
        return nullptr;
    }
    const CommandShape* s = commandShape(p);
    // Status queries have already returned above, so the status command code under another tag
    // counts as unknown.
    if (!s || s == &statusShape) return "unknown command";
    if (!tagIs(p, s->tag)) return "tag does not match the command";
    if (p[pktReserved5] || p[pktReserved31]) return "reserved byte set";
    if (p[pktCmdCode] != cmdChip && p[pktChipOp])
        return "chip operation on a command that is not a chip operation";

    const uint8_t kb = p[pktBlockKb];
    const uint32_t start = get_le32(p + pktStartAddr), end = get_le32(p + pktEndAddr);
    if (s->blockKb == 0 && kb) return "block size on a command without a data phase";
    if (s->blockKb == areaBlockKb && !areaKb(kb)) return "block size the area cannot move";
    if (s->blockKb && s->blockKb != areaBlockKb && kb != s->blockKb) return "wrong block size";
    // These records carry a block size of 2 with both addresses zero, so the length rule below
    // would refuse them: 0 - 0 is not 2048.
    const bool settingsRecord = s == &optionDown || s == &optionUp;
    // The end < start test must stay: with start 0xFFFF8000 and end 0 the unsigned difference
    // wraps to 0x8000, exactly 32 KiB, and would pass.
    if (kb && !settingsRecord && (end < start || end - start != uint32_t(kb) * 1024))
        return "range does not match the block size";
    // The chip and the user area are moved in whole 32 KiB blocks: the
    // block loop of the firmware steps through them from address 0, so a
    // block that starts elsewhere is not one of them.
    if ((s == &chipWrite || s == &chipRead || s == &userWrite || s == &userRead) && start % usbBlockLen)
        return "block not on a 32 KiB boundary";
    if (s == &secWrite || s == &secRead) {
        if (start != 0 || get_le32(p + pktTotalLen) != usbSecRegLen)
            return "security registers move as one block";
    }
    if (settingsRecord && (start || end || get_le32(p + pktTotalLen)))
        return "settings record with an address";
    // Range commands have no block size, so the length rule above skips them and this is their
    // only range check. The chip's size plays no part here.
    if (s->rangeCommand && end <= start) return "empty or reversed range";

    const uint8_t flag = p[pktFillFlag], value = p[pktFillValue];
    if (!s->mayFill) {
        if (flag || value) return "fill flag on a command without a block to fill";
    } else if (flag == fillFlagNone) {
        if (value) return "fill value without the fill flag";
    } else if (flag == fillFlagUniform) {
        if (value != 0x00 && value != 0xFF) return "fill value other than 0x00 or 0xFF";
        // The fill value alone determines this sum. Without the fill flag the checksum field is
        // not examined here.
        const uint32_t sum = get_le32(p + pktCheckSum);
        if (sum != (value == 0xFF ? blockSumAllFF : blockSumAll00))
            return "checksum of the uniform block is wrong";
    } else {
        return "unknown fill flag";
    }
    return nullptr;
}

size_t outDataLength(const uint8_t* p)
{
    const CommandShape* s = commandShape(p);
    if (!s || tagIs(p, usbStCmd)) return 0;
    // A uniform block is described by the packet itself, so a chip write that normally brings
    // usbBlockLen bytes brings none.
    if (s->mayFill && p[pktFillFlag] == fillFlagUniform) return 0;
    // The size is tested again because this function may see a packet that was never validated: 4
    // gives 4096 bytes, 3 gives 0.
    if (s == &areaWrite) return areaKb(p[pktBlockKb]) ? size_t(p[pktBlockKb]) * 1024 : 0;
    return s->outBytes;
}

} // namespace emu
