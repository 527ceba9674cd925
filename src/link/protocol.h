// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the wire to the programmer fixes: identity, endpoints, the 64-byte
// command packet and its replies, command and chip operation codes, the
// uniform-block rule, the programmer's memory map and every time-out. The
// host link and the emulated programmer are both built on this header, so a
// constant changes here or nowhere. Multi-byte fields are little-endian.
#include "common/le.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- identity and endpoints ------------------------------------------------
constexpr uint16_t usbVendorId = 0x0483;
constexpr uint16_t usbProductId = 0x1499;
constexpr int usbConfiguration = 1;
constexpr int usbInterface = 0;
constexpr uint8_t usbEndpointOut = 0x01;  // bulk OUT: command packets and data blocks
constexpr uint8_t usbEndpointIn = 0x81;   // bulk IN: replies and data blocks
constexpr unsigned usbMaxPacketSize = 64; // full-speed bulk packet

// The two vendor requests made right after claiming the interface (value 2,
// then value 1). Their answers are not used.
constexpr uint8_t usbCtrlRequestType = 0xC0; // vendor, device-to-host, device
constexpr uint8_t usbCtrlRequest = 14;
constexpr uint16_t usbCtrlValueFirst = 2;
constexpr uint16_t usbCtrlValueSecond = 1;
constexpr uint16_t usbCtrlIndex = 0;
constexpr uint16_t usbCtrlLength = 1;
constexpr unsigned usbCtrlTimeoutMs = 1000;

// ---- sizes -------------------------------------------------------------------
constexpr size_t usbPacketLen = 64;      // command packet and reply
constexpr size_t usbReplyAskLen = 65;    // a reply read asks one byte more
constexpr size_t usbBlockLen = 32768;    // chip and user-area block
constexpr size_t usbBlockAskLen = 32769; // a block read asks one byte more
constexpr size_t usbSecRegLen = 8192;    // security-register image, always whole
constexpr size_t usbSettingsLen = 2048;  // the working settings record
// Reads of a block of n bytes ask for n + 1; n or n + 1 arriving is success.
constexpr size_t usbReadAskLen(size_t n)
{
    return n + 1;
}

// ---- tags and the pass marker -----------------------------------------------
constexpr size_t usbTagLen = 5;  // tag letters at packet offset 0, no terminator on the wire
constexpr size_t usbPassLen = 6; // "Pass " and a zero byte
inline constexpr char usbTxCmd[usbTagLen + 1] = "TxCmd"; // sends data or acts on the chip
inline constexpr char usbRxCmd[usbTagLen + 1] = "RxCmd"; // fetches data
inline constexpr char usbStCmd[usbTagLen + 1] = "Statu"; // status query
inline constexpr char usbOkCmd[usbPassLen] = {'P', 'a', 's', 's', ' ', 0};

// ---- command packet field offsets ------------------------------------------
constexpr size_t pktTag = 0;       // 5 letters
constexpr size_t pktReserved5 = 5; // always 0
constexpr size_t pktCmdCode = 6;
constexpr size_t pktBlockKb = 7;   // data phase in KiB, truncated to 8 bits
constexpr size_t pktStartAddr = 8; // u32
constexpr size_t pktEndAddr = 12;  // u32, exclusive
constexpr size_t pktSmartEnd = 16; // u32, end of meaningful data
constexpr size_t pktTotalLen = 20; // u32, length of the whole operation
constexpr size_t pktCheckSum = 24; // u32, checksum of the block that follows
constexpr size_t pktChipOp = 28;
constexpr size_t pktFillFlag = 29; // 1 = uniform block, data not sent
constexpr size_t pktFillValue = 30;
constexpr size_t pktReserved31 = 31; // always 0
constexpr size_t pktPayload = 32;    // small command data
constexpr size_t pktPayloadLen = 32;

// The command packet as a record; the same 64 bytes as the offsets above.
struct musb_def {
    char tag[usbTagLen];
    uint8_t reserved5;
    uint8_t cmdCode;
    uint8_t blockKb;
    le32 startAddr;
    le32 endAddr;
    le32 smartEnd;
    le32 totalLen;
    le32 checkSum;
    uint8_t chipOp;
    uint8_t fillFlag;
    uint8_t fillValue;
    uint8_t reserved31;
    uint8_t payload[pktPayloadLen];
};
static_assert(sizeof(musb_def) == usbPacketLen);
static_assert(offsetof(musb_def, tag) == pktTag);
static_assert(offsetof(musb_def, reserved5) == pktReserved5);
static_assert(offsetof(musb_def, cmdCode) == pktCmdCode);
static_assert(offsetof(musb_def, blockKb) == pktBlockKb);
static_assert(offsetof(musb_def, startAddr) == pktStartAddr);
static_assert(offsetof(musb_def, endAddr) == pktEndAddr);
static_assert(offsetof(musb_def, smartEnd) == pktSmartEnd);
static_assert(offsetof(musb_def, totalLen) == pktTotalLen);
static_assert(offsetof(musb_def, checkSum) == pktCheckSum);
static_assert(offsetof(musb_def, chipOp) == pktChipOp);
static_assert(offsetof(musb_def, fillFlag) == pktFillFlag);
static_assert(offsetof(musb_def, fillValue) == pktFillValue);
static_assert(offsetof(musb_def, reserved31) == pktReserved31);
static_assert(offsetof(musb_def, payload) == pktPayload);

// Payload bytes used by two commands.
constexpr size_t pktPayloadConfigRegs = 0; // configuration write: reg1, reg2, reg3
constexpr size_t pktPayloadVoltage = 0;    // working voltage write: one byte

// ---- command codes (cmdCode) ---------------------------------------------------
constexpr uint8_t cmdStatus = 0;          // "Statu"
constexpr uint8_t cmdChip = 1;            // chip operation named by chipOp
constexpr uint8_t cmdUserErase = 3;       // "TxCmd"
constexpr uint8_t cmdUserRead = 4;        // "RxCmd"
constexpr uint8_t cmdUserWrit = 5;        // "TxCmd"
constexpr uint8_t cmdCoreErase = 8;       // "TxCmd"
constexpr uint8_t cmdCoreRead = 9;        // "RxCmd"
constexpr uint8_t cmdCoreWrit = 10;       // "TxCmd"
constexpr uint8_t cmdWorkErase = 11;      // "TxCmd"
constexpr uint8_t cmdWorkRead = 12;       // "RxCmd"
constexpr uint8_t cmdWorkWrit = 13;       // "TxCmd"
constexpr uint8_t cmdReadVersions = 14;   // "RxCmd"
constexpr uint8_t cmdOptionDownLoad = 15; // "TxCmd", 2048-byte settings record follows
constexpr uint8_t cmdOptionUpLoad = 16;   // "RxCmd", 2048 bytes come back
constexpr uint8_t cmdResetToBoot = 17;    // "TxCmd"
constexpr uint8_t cmdResetToApp = 18;     // "TxCmd"

// ---- chip operation codes (chipOp, with cmdCode 1) -----------------------------
constexpr uint8_t opInit = 1;            // "TxCmd" prepare the chip
constexpr uint8_t opUnInit = 2;          // "TxCmd" release the chip
constexpr uint8_t opErase = 3;           // "TxCmd" whole-chip erase (long)
constexpr uint8_t opRead = 4;            // "RxCmd" 32 KiB block
constexpr uint8_t opWrit = 5;            // "TxCmd" 32 KiB block
constexpr uint8_t opReadCfg = 6;         // "RxCmd"
constexpr uint8_t opWritCfg = 7;         // "TxCmd"
constexpr uint8_t opReadID_9F = 8;       // "RxCmd" JEDEC ID
constexpr uint8_t opReadPin = 9;         // "RxCmd" pin contact test
constexpr uint8_t opReadWorkVolt = 10;   // "RxCmd"
constexpr uint8_t opWritWorkVolt = 11;   // "TxCmd"
constexpr uint8_t opEraseSmart = 12;     // "TxCmd" erase what is not blank (long)
constexpr uint8_t opBlank = 13;          // "TxCmd" blank check (long)
constexpr uint8_t opReadID_90 = 14;      // "RxCmd" manufacturer/device ID
constexpr uint8_t opEraseOtpSecReg = 15; // "TxCmd"
constexpr uint8_t opReadOtpSecReg = 16;  // "RxCmd" 8 KiB
constexpr uint8_t opWriteOtpSecReg = 17; // "TxCmd" 8 KiB
constexpr uint8_t opReadUID_4B = 18;     // "RxCmd"

// ---- reply field offsets -----------------------------------------------------
constexpr size_t rplStatus = 0;    // usbOkCmd when the programmer reports success
constexpr size_t rplFillFlag = 29; // block reads: 1 = uniform, no data phase follows
constexpr size_t rplFillValue = 30;
constexpr size_t rplIdBytes = 32; // 3 bytes, ID = b32 + 256 b33 + 65536 b34
constexpr size_t rplIdLen = 3;
constexpr size_t rplCfgBytes = 32; // configuration register bytes in order
constexpr size_t rplCfgLen = 3;
constexpr size_t rplPinCode = 32;    // pin check result
constexpr size_t rplBlankAddr = 32;  // u32, first address that is not blank
constexpr size_t rplBlankFail = 37;  // non-zero = not blank
constexpr size_t rplBlankValue = 39; // value found at blankAddr
constexpr uint8_t pinCodeAllContact = 0xFF;

// Versions reply (answer to cmdReadVersions).
constexpr size_t rplVersionText = 0; // zero-terminated, up to 16 bytes
constexpr size_t rplVersionTextLen = 16;
constexpr size_t rplHwKind = 3;        // letter inside versionText
constexpr size_t rplVersionDigit1 = 5; // version = 100 d5 + 10 d7 + d8 (ASCII digits)
constexpr size_t rplVersionDigit2 = 7;
constexpr size_t rplVersionDigit3 = 8;
constexpr size_t rplCapacityLow = 16;  // u32; capacity = low + high
constexpr size_t rplCapacityHigh = 20; // u32
constexpr size_t rplAppName = 32;      // 22 bytes
constexpr size_t rplAppNameLen = 22;
constexpr size_t rplAppNamePadFirst = 38; // 38..53 space-padded
constexpr size_t rplAppNamePadLast = 53;
constexpr size_t rplInfoText = 54; // 10 bytes
constexpr size_t rplInfoTextLen = 10;
constexpr size_t rplInfoPadFirst = 59; // 59..63 space-padded
constexpr size_t rplInfoPadLast = 63;
constexpr char hwKindUpdatable = 'H'; // offline download, firmware updatable
constexpr char hwKindNoOffline = 'N'; // no offline download, no update check

// ---- uniform blocks and checksums ------------------------------------------
constexpr uint8_t fillFlagNone = 0;
constexpr uint8_t fillFlagUniform = 1;
// Unsigned byte sum of a 32 KiB block: only all-0xFF reaches the maximum and
// only all-0x00 gives 0, so the sum alone tells a uniform block.
constexpr uint32_t blockSumAllFF = 0x7F8000; // 32768 x 255
constexpr uint32_t blockSumAll00 = 0;

// ---- programmer memory map (internal flash addresses, end exclusive) -------
constexpr uint32_t userAreaStart = 0;            // .. chip size, offline chip image
constexpr uint32_t workSecRegStart = 0x08004000; // offline security-register image
constexpr uint32_t workSecRegEnd = 0x08006000;
constexpr uint32_t workSettingsStart = 0x08008000; // settings record (offline and application)
constexpr uint32_t workSettingsEnd = 0x08008800;
constexpr uint32_t workAppOptionStart = 0x0800C000; // application option record
constexpr uint32_t workAppOptionEnd = 0x0800C800;
constexpr uint32_t coreAppStart = 0x08010000; // chip-family application, 64 KiB
constexpr uint32_t coreAppEnd = 0x08020000;
constexpr uint32_t coreMainStart = 0x08020000; // main core, 128 KiB, read back by the maker menu
constexpr uint32_t coreMainEnd = 0x08040000;
constexpr uint32_t coreUpdateStart = 0x08040000; // main core update image, 128 KiB
constexpr uint32_t coreUpdateEnd = 0x08060000;

// Area selector of CoreWrit1 / CoreRead1.
constexpr uint32_t areaCore = 0;
constexpr uint32_t areaWork = 1;
constexpr uint32_t areaUser = 2;

// ---- time-outs in milliseconds ---------------------------------------------
constexpr unsigned toDrainQuiet = 5;    // connect: an IN endpoint this long silent is empty
constexpr int drainMaxReads = 64;       // connect: at most this many stale transfers read away
constexpr unsigned toPacketWrite = 100; // every packet but ObjInit / ObjUnInit
constexpr unsigned toInitWrite = 1000;  // ObjInit, ObjUnInit packet
constexpr unsigned toInitReply = 1000;  // ObjInit, ObjUnInit reply
constexpr unsigned toStatusReply = 1000;
constexpr unsigned toQueryReply = 300;     // versions, resets, IDs, cfg read, pins, voltage
constexpr unsigned toLongFirstReply = 300; // erase, smart erase, blank check: first reply
constexpr unsigned toWritCfgReply = 500;
// Chip block write
constexpr unsigned toWritFirstReply = 100;
constexpr unsigned toWritData = 200;
constexpr unsigned toWritFinalReply = 5000;
constexpr unsigned toWritUniformFinalReply = 1000;
// Chip block read
constexpr unsigned toReadReply = 5000;
constexpr unsigned toReadData = 300;
// Security registers
constexpr unsigned toSecEraseReply = 5000;
constexpr unsigned toSecReadReply = 500;
constexpr unsigned toSecReadData = 5000;
constexpr unsigned toSecWritFirstReply = 100;
constexpr unsigned toSecWritData = 200;
constexpr unsigned toSecWritFinalReply = 5000;
// User area
constexpr unsigned toUserEraseReply = 1000;
constexpr unsigned toUserWritData = 200;
constexpr unsigned toUserWritFinalReply = 1000;
constexpr unsigned toUserReadReply = 500;
constexpr unsigned toUserReadData = 10000;
// Core and work areas
constexpr unsigned toCoreEraseReply = 2000;
constexpr unsigned toCoreWritReply = 300;
constexpr unsigned toCoreWritData = 2000;
constexpr unsigned toCoreReadReply = 1000;
constexpr unsigned toCoreReadData = 2000;
// Settings record
constexpr unsigned toOptionReply = 300;
constexpr unsigned toOptionData = 500;
constexpr unsigned toOptionFinalReply = 500;
// After a read ran out of time: how long the late answer and the versions
// reply asked behind it may take before the exchange counts as failed.
constexpr unsigned toResyncBudget = 8000;

// ---- reply status -------------------------------------------------------------
// A reply passes when its first six bytes are "Pass " and a zero byte. The
// decoders of the fields each reply carries are in link/replies.h.
inline bool replyPasses(const uint8_t* reply)
{
    return std::memcmp(reply + rplStatus, usbOkCmd, usbPassLen) == 0;
}
