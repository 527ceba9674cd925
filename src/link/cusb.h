// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The programmer link: one operation per command, each one whole exchange
// (packet, replies, data phases) under the link lock. Results: 0 success,
// otherwise the number of the failing step. The last reply stays in inBuff64
// and the last data block in inBuff32k until the next exchange.
#include "link/protocol.h"
#include "link/replies.h"
#include "link/transport.h"
#include "session/session.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// ---- results --------------------------------------------------------------------
// 0 is success; otherwise the step that failed, numbered by kind of exchange.
constexpr uint32_t linkOk = 0;
// One packet and its reply (ObjInit, ObjErase, ObjBlank, ObjReadPin, ...).
constexpr uint32_t linkPacketNotSent = 1; // also: a size or area that has no exchange
constexpr uint32_t linkNoReply = 2;       // no 64-byte reply came back
constexpr uint32_t linkReplyRefused = 3;  // the reply does not pass
// ReadStatus, ReadVersions.
constexpr uint32_t queryNoExchange = 1;
constexpr uint32_t queryRefused = 2;
constexpr uint32_t versionsUnparsed = 3; // ReadVersions: the reply is not a versions reply
// The waits for the final reply of a long command.
constexpr uint32_t waitNoReply = 1; // none in time: the programmer may still be at work
constexpr uint32_t waitRefused = 2;
// Chip block write and its late final reply (ObjWrit, ObjWritRet), and the
// writes with a final reply (security registers, user area): after the packet
// (linkPacketNotSent, also for a missing first reply).
constexpr uint32_t writeDataNotSent = 2;
constexpr uint32_t writeNoFinalReply = 3;
constexpr uint32_t writeFinalRefused = 4;
// Chip block read and its late reply (ObjRead, ObjReadRet).
constexpr uint32_t readNoReply = 3; // an I2C EEPROM may still be writing
constexpr uint32_t readNoData = 4;
// The security-register and user-area reads: after the packet and its reply
// (linkPacketNotSent, linkNoReply) the data did not come.
constexpr uint32_t blockReadNoData = 3;
// Core and work area blocks (CoreWrit/WorkWrit, CoreRead/WorkRead): after
// the packet (linkPacketNotSent, also for a size or area without an exchange)
// and its reply (linkNoReply), the data phase failed, numbered by block size.
constexpr uint32_t areaData32kFailed = 3;
constexpr uint32_t areaData2kFailed = 4;
constexpr uint32_t areaData4kFailed = 5;
constexpr uint32_t areaData8kFailed = 6;
// The settings record: the download fails at the packet or its reply
// (linkPacketNotSent), the data (writeDataNotSent) or the final reply
// (writeNoFinalReply); the upload at the packet or reply, or here:
constexpr uint32_t settingsUploadNoData = 2;

// ---- transfer buffers (one spare byte on the reads: they ask one byte more) --
#define musb SESSION_RECORD(musb_def, musb_)
#define outBuff64 SESSION_ARRAY(uint8_t, [usbPacketLen], outBuff64_)
#define inBuff64 SESSION_ARRAY(uint8_t, [usbReplyAskLen], inBuff64_)
#define outBuff32k SESSION_ARRAY(uint8_t, [usbBlockLen], outBuff32k_)
#define inBuff32k SESSION_ARRAY(uint8_t, [usbBlockAskLen], inBuff32k_)

// ---- serialisation -------------------------------------------------------------
// The one lock that keeps exchanges from interleaving across threads. Every
// operation below takes it itself; it is recursive, so a caller that fills
// outBuff32k before a write, or copies inBuff32k / inBuff64 after a read,
// holds a usbLinkLock around the whole stretch.
std::recursive_timed_mutex& usbLinkMutex();
class usbLinkLock {
  public:
    usbLinkLock() : lock_(usbLinkMutex()) {}

  private:
    std::lock_guard<std::recursive_timed_mutex> lock_;
};

// The window thread's hold on the link: it never waits for the worker.
// acquire() tries for at most waitMs (an idle worker holds the link only for
// its status poll, a few milliseconds) and tells whether the link is now
// held; the hold lasts until the object goes. Held, it covers every
// operation below made on this thread, since the lock is recursive.
class usbLinkTry {
  public:
    static constexpr unsigned defaultWaitMs = 40;
    usbLinkTry() = default;
    ~usbLinkTry();
    usbLinkTry(const usbLinkTry&) = delete;
    usbLinkTry& operator=(const usbLinkTry&) = delete;
    bool acquire(unsigned waitMs = defaultWaitMs);
    bool held() const { return held_; }

  private:
    bool held_ = false;
};

// ---- the bus below ---------------------------------------------------------------
// Replaces the transport (closing an open one first). nullptr restores the
// default libusb-1.0 transport. Tests plug in the in-process emulator or a
// fault-injecting wrapper.
void setUsbTransport(std::unique_ptr<UsbTransport> transport);
// After a read ran out of time the next exchange first reads the late answer
// away. A scripted transport's late answers never come: its tests of single
// exchanges start each case without that.
void usbForgetLateAnswer();
// True while a programmer is open, configured and claimed (the handle).
bool usbLinkOpen();

// Which programmer the link connects to: the one at this bus path ("" = the
// first in bus order). Takes effect at the next connection attempt.
void setUsbDevicePath(const std::string& path);
std::string usbDevicePath();
// The bus paths of every attached programmer, in bus order (rescans).
std::vector<std::string> usbListProgrammers();

// One attached programmer as the device listing shows it: its bus path and
// the identification text of its versions reply ("" when it carries none).
struct ProgrammerIdentity {
    std::string path;
    enum class State : uint8_t { read, busy, unreadable } state = State::unreadable;
    std::string identity;
};
// Opens each attached programmer in turn, asks for its versions and closes
// it again; a programmer another program holds is reported busy. Only while
// nothing else uses the link (the connection is the link's one).
std::vector<ProgrammerIdentity> usbIdentifyProgrammers();

// Bulk write to 0x01 / bulk read from 0x81 of the open programmer. Bytes
// moved (also after a time-out that moved some), or < 0; usbErrNoDevice when
// no programmer is open.
int usbSend(const uint8_t* bytes, int size, unsigned timeoutMs);
int usbReceive(uint8_t* bytes, int size, unsigned timeoutMs);

// ---- packet builders and checksums -------------------------------------------------
// Zeroes musb, writes the tag letters and the command code.
void usb_build_packet(const char* tag, uint8_t cmdCode, uint8_t chipOp = 0);
void set_read_status_cmd();   // "Statu" query into musb and outBuff64
void set_read_versions_cmd(); // "RxCmd" 14 into musb and outBuff64
// Unsigned sum of all 32768 bytes of outBuff32k.
uint32_t Get_outBuff32k_checkSum();
// Sum of the first len bytes of outBuff32k taken as -128..127, two's complement.
uint32_t Get_outBuff32k_signedSum(uint32_t len);

class cusb_def {
  public:
    // Link
    bool Connent();
    // Why the last Connent failed: 0 when no programmer was found (or it
    // connected), else the library's error; usbErrAccess when it is present
    // but this user may not open it, usbErrBusy when another program holds it.
    int ConnectError() const;
    bool Close();

    // Single-packet commands
    uint32_t ReadStatus();
    uint32_t ReadVersions();
    uint32_t SystemResetToBoot();
    uint32_t SystemResetToApp();
    uint32_t ObjInit();
    uint32_t ObjUnInit();
    uint32_t ObjErase();
    uint32_t ObjEraseSmart();
    uint32_t ObjBlank();
    uint32_t ObjWritCfg();
    uint32_t ObjReadCfg();
    uint32_t ObjReadID_9F();
    uint32_t ObjReadID_90();
    uint32_t ObjReadPin();
    uint32_t ObjReadUID_4B();
    uint32_t ObjReadWorkVolt();
    uint32_t ObjWritWorkVolt(uint8_t voltage);
    // The last reply of the exchange arrived and does not pass. A long
    // command answered that way has already finished, with a failure; only
    // a missing first reply means the programmer is still at work.
    bool LastReplyRefused() const;
    // Waits for the final reply of a long command: 0 passes, 1 none in time,
    // 2 does not pass.
    uint32_t ObjEraseWaitRet(unsigned timeoutMs);
    uint32_t ObjEraseSmartRet(unsigned timeoutMs);
    uint32_t ObjBlankRet(unsigned timeoutMs);

    // Chip blocks (32 KiB through outBuff32k / inBuff32k)
    uint32_t ObjWrit(uint32_t start, uint32_t end, uint32_t smartEnd, uint32_t total);
    uint32_t ObjWritRet(unsigned timeoutMs);
    uint32_t ObjRead(uint32_t start, uint32_t end, uint32_t total);
    uint32_t ObjReadRet(unsigned timeoutMs);

    // Security registers (8 KiB)
    uint32_t ObjEraseOtpSecReg_blank();
    uint32_t ObjReadOtpSecReg();
    uint32_t ObjWriteOtpSecReg();

    // User area
    uint32_t UserErase(uint32_t start, uint32_t end);
    uint32_t UserWrit(uint32_t start, uint32_t end, uint32_t total);
    uint32_t UserRead(uint32_t start, uint32_t end, uint32_t total);

    // Core and work areas
    uint32_t CoreErase(uint32_t start, uint32_t end);
    uint32_t WorkErase(uint32_t start, uint32_t end);
    uint32_t CoreWrit(uint32_t start, uint32_t end, uint32_t total);
    uint32_t WorkWrit(uint32_t start, uint32_t end, uint32_t total);
    uint32_t CoreRead(uint32_t start, uint32_t end, uint32_t total);
    uint32_t WorkRead(uint32_t start, uint32_t end, uint32_t total);

    // Settings record
    uint32_t OptionDownLoad();
    uint32_t OptionUpLoad();
};

extern cusb_def cusb;

// ReadVersions with its reply decoded, in one hold of the link. False when
// the query failed (out is left alone).
bool readProgrammerVersions(VersionsReply& out);

// Free-function forms of the area operations. area: 0 core, 1 work, 2 user.
uint32_t UserErase1(uint32_t start, uint32_t end);
uint32_t CoreErase1(uint32_t start, uint32_t end);
uint32_t CoreWorkErase1(uint32_t start, uint32_t end);
uint32_t CoreWrit1(uint32_t start, uint32_t end, uint32_t total, uint32_t area);
uint32_t CoreRead1(uint32_t start, uint32_t end, uint32_t total, uint32_t area);

// The 2048-byte settings record last sent to the programmer (option
// download); empty when none was sent.
std::vector<uint8_t> usbLastSettingsSent();

// Back to program start: link closed, default transport, buffers zero.
void link_reset();
