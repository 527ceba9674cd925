// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/cusb.h"

#include "common/log.h"
#include "common/wusb.h"
#include "link/libusb_transport.h"
#include "link/replies.h"
#include "link/usb_trace.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

cusb_def cusb;

namespace {

// The link of one session: its transport, the programmer it connects to and
// the lock over its exchanges. The primary session's is never destroyed: a
// worker may still be inside an exchange while the process exits, and the
// system releases an open device by itself.
struct LinkState {
    std::recursive_timed_mutex mutex;
    UsbTransport* transport = nullptr;
    std::string devicePath;
    // Whether the last reply read arrived whole (whatever its status).
    bool lastReplyArrived = false;
    // A read ran out of time: its answer may still come (see inStep).
    bool answerOverdue = false;
    std::atomic<int> lastConnectError{0};
    uint8_t stale[usbBlockAskLen];
    // The settings record the programmer was last sent, for a support bundle.
    std::mutex lastSettingsMutex;
    std::vector<uint8_t> lastSettings;
    LinkState() = default;
    LinkState(const LinkState&) = delete;
    LinkState& operator=(const LinkState&) = delete;
    ~LinkState()
    {
        if (transport) {
            transport->close();
            delete transport;
        }
    }
};

LinkState& linkState()
{
    return Session::current().part<LinkState>(SessionPart::linkState);
}

UsbTransport& transport()
{
    // Every transport is reached through the trace's wrapper, which only
    // forwards while no trace runs.
    if (!linkState().transport)
        linkState().transport = new TracingTransport(std::make_unique<LibusbTransport>());
    return *linkState().transport;
}

// ---- replies that come late ------------------------------------------------
// A read that ran out of time leaves the programmer's answer on its way: it
// arrives later and would be taken for the answer to the next command. The
// replies carry no command code, but a versions reply is told from every
// other reply (and from a data block) by its content. So after a time-out the
// next exchange first asks for the versions and reads away whatever comes
// before them; the programmer answers in order, so what follows is the next
// command's own answer. A versions query reads away the replies in front of
// its own too, and a versions reply where another command's answer is
// expected is a late one and is read away.

void noteRead(int got, int expected)
{
    if (got == usbErrTimeout || (got >= 0 && got < expected)) linkState().answerOverdue = true;
}

bool resyncOnce(unsigned budgetMs, int asks)
{
    uint8_t* in = linkState().stale;
    musb_def q{};
    std::memcpy(q.tag, usbRxCmd, usbTagLen);
    q.cmdCode = cmdReadVersions;
    uint8_t out[usbPacketLen];
    std::memcpy(out, &q, usbPacketLen);
    if (usbSend(out, int(usbPacketLen), toPacketWrite) != int(usbPacketLen)) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (int i = 0; i < drainMaxReads && std::chrono::steady_clock::now() < until; ++i) {
        const int got = usbReceive(in, int(usbBlockAskLen), toQueryReply);
        if (got == usbErrTimeout) continue;
        if (got < 0) return false; // the programmer is gone
        if (got == int(usbPacketLen) && versionsReplyParses(in)) return true;
        // A refusal: the query was taken for the data of the late exchange.
        if (got == int(usbPacketLen) && !replyPasses(in) && asks > 1)
            return resyncOnce(budgetMs / 2, asks - 1);
    }
    return false;
}

} // namespace

void usbForgetLateAnswer()
{
    linkState().answerOverdue = false;
}

namespace {

// Before a packet: the link is in step again, or the exchange fails (and
// the next one tries again).
bool inStep()
{
    LinkState& l = linkState();
    if (!l.answerOverdue) return true;
    if (!resyncOnce(toResyncBudget, 3)) return false;
    l.answerOverdue = false;
    return true;
}

// ---- one exchange, piece by piece (all under the link lock) ----------------

bool sendPacket(unsigned timeoutMs)
{
    if (!inStep()) return false;
    std::memcpy(outBuff64, &musb, usbPacketLen);
    logDebug(LogLayer::link, "packet %.5s code %u op %u start 0x%08x end 0x%08x kb %u fill %u", musb.tag,
             unsigned(musb.cmdCode), unsigned(musb.chipOp), unsigned(musb.startAddr), unsigned(musb.endAddr),
             unsigned(musb.blockKb), unsigned(musb.fillFlag));
    const int sent = usbSend(outBuff64, int(usbPacketLen), timeoutMs);
    noteRead(sent, int(usbPacketLen));
    return sent == int(usbPacketLen);
}

// Asks 65 bytes for a 64-byte reply; returns the count that arrived. A
// versions reply nobody asked for is a late one: it is read away.
int readReplyCount(unsigned timeoutMs)
{
    for (int i = 0; i < drainMaxReads; ++i) {
        const int got = usbReceive(inBuff64, int(usbReplyAskLen), timeoutMs);
        if (got == int(usbPacketLen) && musb.cmdCode != cmdReadVersions && versionsReplyParses(inBuff64))
            continue;
        noteRead(got, int(usbPacketLen));
        return got;
    }
    return usbErrIo;
}

bool readReply(unsigned timeoutMs)
{
    const int got = readReplyCount(timeoutMs);
    linkState().lastReplyArrived = got == int(usbPacketLen);
    if (!linkState().lastReplyArrived)
        logDebug(LogLayer::link, "no reply within %u ms (%d)", timeoutMs, got);
    else
        logSpew(LogLayer::link, "reply %.6s", reinterpret_cast<const char*>(inBuff64));
    return linkState().lastReplyArrived;
}

bool replyOk()
{
    return replyPasses(inBuff64);
}

bool sendData(size_t len, unsigned timeoutMs)
{
    return usbSend(outBuff32k, int(len), timeoutMs) == int(len);
}

// A block of len bytes is asked as len + 1; len or len + 1 arriving is a good read.
bool readData(size_t len, unsigned timeoutMs)
{
    int got = usbReceive(inBuff32k, int(usbReadAskLen(len)), timeoutMs);
    noteRead(got, int(len));
    return got == int(len) || got == int(usbReadAskLen(len));
}

void fillFromReply()
{
    std::memset(inBuff32k, inBuff64[rplFillValue], usbBlockLen);
}

uint8_t blockKbOf(uint32_t start, uint32_t end)
{
    return uint8_t((end - start) / 1024);
}

// Packet, then reply. 0, or 1 when the packet did not go out, 2 when no
// 64-byte reply came back.
uint32_t packetAndReply(unsigned writeMs, unsigned readMs)
{
    if (!sendPacket(writeMs)) return linkPacketNotSent;
    if (!readReply(readMs)) return linkNoReply;
    return linkOk;
}

// Results 1 write, 2 read, 3 no pass.
uint32_t passCommand(unsigned writeMs, unsigned readMs)
{
    uint32_t r = packetAndReply(writeMs, readMs);
    if (r) return r;
    return replyOk() ? linkOk : linkReplyRefused;
}

// A command whose reply is accepted whatever its content. Results 1 write, 2 read.
uint32_t queryCommand(unsigned writeMs, unsigned readMs)
{
    return packetAndReply(writeMs, readMs);
}

void setRangeFromSettings()
{
    musb.startAddr = uint32_t(wusb.startAddr);
    musb.endAddr = uint32_t(wusb.chipSize);
    musb.smartEnd = uint32_t(wusb.programEnd);
    musb.totalLen = uint32_t(wusb.chipSize);
}

// Final reply of a long chip command: 0 passes, 1 none in time, 2 no pass.
uint32_t waitFinal(unsigned timeoutMs)
{
    if (!readReply(timeoutMs)) return waitNoReply;
    return replyOk() ? linkOk : waitRefused;
}

// Uniform block rule for a 32 KiB write: sets checkSum and, for a block of
// all 0xFF or all 0x00, fillFlag and fillValue. True when the block is uniform.
bool setBlockSumAndFill()
{
    uint32_t sum = Get_outBuff32k_checkSum();
    musb.checkSum = sum;
    if (sum == blockSumAllFF || sum == blockSumAll00) {
        musb.fillFlag = fillFlagUniform;
        musb.fillValue = sum == blockSumAllFF ? 0xFF : 0x00;
        return true;
    }
    return false;
}

// The data phases core and work blocks can carry, by blockKb.
bool areaBlockLen(uint8_t blockKb, size_t& len)
{
    switch (blockKb) {
    case 32:
        len = 32768;
        return true;
    case 2:
        len = 2048;
        return true;
    case 4:
        len = 4096;
        return true;
    case 8:
        len = 8192;
        return true;
    default:
        return false;
    }
}

// Failing step of a core/work data phase by block size.
uint32_t areaDataStep(uint8_t blockKb)
{
    switch (blockKb) {
    case 32:
        return areaData32kFailed;
    case 2:
        return areaData2kFailed;
    case 4:
        return areaData4kFailed;
    default:
        return areaData8kFailed;
    }
}

uint32_t areaErase(uint8_t cmd, uint32_t start, uint32_t end, unsigned replyMs)
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmd);
    musb.startAddr = start;
    musb.endAddr = end;
    return passCommand(toPacketWrite, replyMs);
}

uint32_t areaWrit(uint8_t cmd, uint32_t start, uint32_t end, uint32_t total)
{
    usbLinkLock lock;
    uint8_t kb = blockKbOf(start, end);
    size_t len = 0;
    // Only these sizes fit the data phase; anything else would announce a
    // block that never comes and report it written.
    if (end < start || !areaBlockLen(kb, len)) return linkPacketNotSent;
    usb_build_packet(usbTxCmd, cmd);
    musb.blockKb = kb;
    musb.startAddr = start;
    musb.endAddr = end;
    musb.totalLen = total;
    // The programmer checks the signed sum of 32 and 2 KiB blocks only.
    musb.checkSum = (kb == 32 || kb == 2) ? Get_outBuff32k_signedSum(uint32_t(len)) : 0;
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toCoreWritReply)) return linkNoReply;
    if (!sendData(len, toCoreWritData)) return areaDataStep(kb);
    // No final reply: the programmer sends none for area writes.
    return linkOk;
}

uint32_t areaRead(uint8_t cmd, uint32_t start, uint32_t end, uint32_t total)
{
    usbLinkLock lock;
    uint8_t kb = blockKbOf(start, end);
    size_t len = 0;
    // As for writes: a size without a data phase would leave stale data
    // reported as read.
    if (end < start || !areaBlockLen(kb, len)) return linkPacketNotSent;
    usb_build_packet(usbRxCmd, cmd);
    musb.blockKb = kb;
    musb.startAddr = start;
    musb.endAddr = end;
    musb.totalLen = total;
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toCoreReadReply)) return linkNoReply;
    if (!readData(len, toCoreReadData)) return areaDataStep(kb);
    return linkOk;
}

// After the first reply of a chip block read: uniform fill or the data phase.
uint32_t objReadAfterReply()
{
    if (inBuff64[rplFillFlag] == fillFlagUniform) {
        fillFromReply();
        return linkOk;
    }
    return readData(usbBlockLen, toReadData) ? linkOk : readNoData;
}

} // namespace

std::recursive_timed_mutex& usbLinkMutex()
{
    return linkState().mutex;
}

bool usbLinkTry::acquire(unsigned waitMs)
{
    // Polled with try_lock rather than a timed lock, which the thread
    // sanitizer does not follow.
    for (unsigned waited = 0; !held_; ++waited) {
        held_ = usbLinkMutex().try_lock();
        if (held_ || waited >= waitMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return held_;
}

usbLinkTry::~usbLinkTry()
{
    if (held_) usbLinkMutex().unlock();
}

void setUsbTransport(std::unique_ptr<UsbTransport> next)
{
    usbLinkLock lock;
    if (linkState().transport) {
        linkState().transport->close();
        delete linkState().transport;
    }
    linkState().transport = next ? new TracingTransport(std::move(next)) : nullptr;
}

bool usbLinkOpen()
{
    usbLinkLock lock;
    return linkState().transport && linkState().transport->isOpen();
}

void setUsbDevicePath(const std::string& path)
{
    usbLinkLock lock;
    linkState().devicePath = path;
}

std::string usbDevicePath()
{
    usbLinkLock lock;
    return linkState().devicePath;
}

std::vector<std::string> usbListProgrammers()
{
    usbLinkLock lock;
    return transport().list(usbVendorId, usbProductId);
}

std::vector<ProgrammerIdentity> usbIdentifyProgrammers()
{
    std::vector<ProgrammerIdentity> found;
    const std::string chosen = usbDevicePath();
    for (const std::string& path : usbListProgrammers()) {
        ProgrammerIdentity p;
        p.path = path;
        setUsbDevicePath(path);
        if (cusb.Connent()) {
            usbLinkLock hold;
            if (cusb.ReadVersions() == 0) {
                p.identity = replyVersions(inBuff64).infoText;
                p.state = ProgrammerIdentity::State::read;
            }
            cusb.Close();
        } else if (cusb.ConnectError() == usbErrBusy) {
            p.state = ProgrammerIdentity::State::busy;
        }
        found.push_back(p);
    }
    setUsbDevicePath(chosen);
    return found;
}

int usbSend(const uint8_t* bytes, int size, unsigned timeoutMs)
{
    usbLinkLock lock;
    UsbTransport& t = transport();
    if (!t.isOpen()) return usbErrNoDevice;
    return t.bulkWrite(usbEndpointOut, bytes, size, timeoutMs);
}

int usbReceive(uint8_t* bytes, int size, unsigned timeoutMs)
{
    usbLinkLock lock;
    UsbTransport& t = transport();
    if (!t.isOpen()) return usbErrNoDevice;
    return t.bulkRead(usbEndpointIn, bytes, size, timeoutMs);
}

void usb_build_packet(const char* tag, uint8_t cmdCode, uint8_t chipOp)
{
    std::memset(&musb, 0, sizeof musb);
    std::memcpy(musb.tag, tag, usbTagLen);
    musb.cmdCode = cmdCode;
    musb.chipOp = chipOp;
}

void set_read_status_cmd()
{
    usb_build_packet(usbStCmd, cmdStatus);
    std::memcpy(outBuff64, &musb, usbPacketLen);
}

void set_read_versions_cmd()
{
    usb_build_packet(usbRxCmd, cmdReadVersions);
    std::memcpy(outBuff64, &musb, usbPacketLen);
}

uint32_t Get_outBuff32k_checkSum()
{
    // The block's address is taken once: a bound name is two loads a use.
    const uint8_t* block = outBuff32k;
    uint32_t sum = 0;
    for (size_t i = 0; i < usbBlockLen; ++i)
        sum += block[i];
    return sum;
}

uint32_t Get_outBuff32k_signedSum(uint32_t len)
{
    if (len > usbBlockLen) len = usbBlockLen;
    const uint8_t* block = outBuff32k;
    int32_t sum = 0;
    for (uint32_t i = 0; i < len; ++i)
        sum += int8_t(block[i]);
    return uint32_t(sum);
}

// ---- link ------------------------------------------------------------------------

int cusb_def::ConnectError() const
{
    return linkState().lastConnectError.load();
}

bool cusb_def::Connent()
{
    usbLinkLock lock;
    UsbTransport& t = transport();
    // A handle still open would keep the interface claimed against the new one.
    t.close();
    // The worker retries every second: a refusal is told once, until it changes.
    auto refused = [](const char* step, int rc) {
        if (linkState().lastConnectError.exchange(rc) != rc && rc != 0)
            logWarning(LogLayer::link, "cannot %s the programmer: %s (%d)%s", step, usbErrorName(rc), rc,
                       rc == usbErrAccess ? "; this user may not open its device node (udev rule?)"
                       : rc == usbErrBusy ? "; another program holds it"
                                          : "");
    };
    if (!t.openAt(usbVendorId, usbProductId, linkState().devicePath)) {
        refused("open", t.openError());
        return false;
    }
    int rc = t.setConfiguration(usbConfiguration);
    if (rc >= 0) rc = t.claimInterface(usbInterface);
    if (rc < 0) {
        refused("claim", rc);
        t.close();
        return false;
    }
    linkState().lastConnectError.store(0);
    logInfo(LogLayer::link, "programmer opened%s%s", linkState().devicePath.empty() ? "" : " at ",
            linkState().devicePath.c_str());
    // The programmer expects these two requests after the claim; what they
    // return does not matter.
    uint8_t answer[usbCtrlLength] = {};
    t.controlIn(usbCtrlRequestType, usbCtrlRequest, usbCtrlValueFirst, usbCtrlIndex, answer, usbCtrlLength,
                usbCtrlTimeoutMs);
    t.controlIn(usbCtrlRequestType, usbCtrlRequest, usbCtrlValueSecond, usbCtrlIndex, answer, usbCtrlLength,
                usbCtrlTimeoutMs);
    // Replies still queued from an earlier opener (a program that gave up
    // on a late answer) would be taken for the answers to our first
    // commands: read them away until the endpoint is quiet.
    uint8_t* stale = linkState().stale;
    for (int i = 0; i < drainMaxReads; ++i)
        if (t.bulkRead(usbEndpointIn, stale, int(sizeof linkState().stale), toDrainQuiet) <= 0) break;
    return true;
}

bool cusb_def::Close()
{
    usbLinkLock lock;
    if (!linkState().transport || !linkState().transport->isOpen()) return false;
    linkState().transport->close();
    logInfo(LogLayer::link, "programmer closed");
    return true;
}

// ---- single-packet commands ----------------------------------------------------------

uint32_t cusb_def::ReadStatus()
{
    usbLinkLock lock;
    set_read_status_cmd();
    if (packetAndReply(toPacketWrite, toStatusReply)) return queryNoExchange;
    return replyOk() ? linkOk : queryRefused;
}

uint32_t cusb_def::ReadVersions()
{
    usbLinkLock lock;
    set_read_versions_cmd();
    if (packetAndReply(toPacketWrite, toQueryReply)) return queryNoExchange;
    // A late reply of an earlier command can come first: it is read away.
    // When nothing follows it, it was the answer, and it does not parse.
    for (int i = 0; i < drainMaxReads && !versionsReplyParses(inBuff64); ++i) {
        uint8_t answer[usbPacketLen];
        std::memcpy(answer, inBuff64, usbPacketLen);
        if (usbReceive(inBuff64, int(usbReplyAskLen), toQueryReply) != int(usbPacketLen)) {
            std::memcpy(inBuff64, answer, usbPacketLen);
            return versionsUnparsed;
        }
    }
    return versionsReplyParses(inBuff64) ? linkOk : versionsUnparsed;
}

uint32_t cusb_def::SystemResetToBoot()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdResetToBoot);
    return passCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::SystemResetToApp()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdResetToApp);
    return passCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjInit()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opInit);
    return passCommand(toInitWrite, toInitReply);
}

uint32_t cusb_def::ObjUnInit()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opUnInit);
    return passCommand(toInitWrite, toInitReply);
}

uint32_t cusb_def::ObjErase()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opErase);
    setRangeFromSettings();
    return passCommand(toPacketWrite, toLongFirstReply);
}

uint32_t cusb_def::ObjEraseSmart()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opEraseSmart);
    setRangeFromSettings();
    uint32_t r = passCommand(toPacketWrite, toLongFirstReply);
    // A missing reply and one that does not pass are one result here.
    return r == linkOk || r == linkPacketNotSent ? r : linkNoReply;
}

uint32_t cusb_def::ObjBlank()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opBlank);
    setRangeFromSettings();
    return passCommand(toPacketWrite, toLongFirstReply);
}

uint32_t cusb_def::ObjWritCfg()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opWritCfg);
    musb.payload[pktPayloadConfigRegs + 0] = wusb.configReg1;
    musb.payload[pktPayloadConfigRegs + 1] = wusb.configReg2;
    musb.payload[pktPayloadConfigRegs + 2] = wusb.configReg3;
    return passCommand(toPacketWrite, toWritCfgReply);
}

uint32_t cusb_def::ObjReadCfg()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadCfg);
    return queryCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjReadID_9F()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadID_9F);
    return queryCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjReadID_90()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadID_90);
    return queryCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjReadPin()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadPin);
    return passCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjReadUID_4B()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadUID_4B);
    return queryCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjReadWorkVolt()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadWorkVolt);
    return queryCommand(toPacketWrite, toQueryReply);
}

uint32_t cusb_def::ObjWritWorkVolt(uint8_t voltage)
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opWritWorkVolt);
    musb.payload[pktPayloadVoltage] = voltage;
    return passCommand(toPacketWrite, toQueryReply);
}

bool cusb_def::LastReplyRefused() const
{
    return linkState().lastReplyArrived && !replyOk();
}

uint32_t cusb_def::ObjEraseWaitRet(unsigned timeoutMs)
{
    usbLinkLock lock;
    return waitFinal(timeoutMs);
}

uint32_t cusb_def::ObjEraseSmartRet(unsigned timeoutMs)
{
    usbLinkLock lock;
    return waitFinal(timeoutMs);
}

uint32_t cusb_def::ObjBlankRet(unsigned timeoutMs)
{
    usbLinkLock lock;
    return waitFinal(timeoutMs);
}

// ---- chip blocks -------------------------------------------------------------------

uint32_t cusb_def::ObjWrit(uint32_t start, uint32_t end, uint32_t smartEnd, uint32_t total)
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opWrit);
    musb.blockKb = uint8_t(usbBlockLen / 1024);
    musb.startAddr = start;
    musb.endAddr = end;
    musb.smartEnd = smartEnd;
    musb.totalLen = total;
    if (setBlockSumAndFill()) {
        // Uniform: the programmer fills the block itself, no data phase.
        if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
        if (!readReply(toWritFirstReply)) return linkPacketNotSent;
        if (!readReply(toWritUniformFinalReply)) return writeNoFinalReply;
        return replyOk() ? linkOk : writeFinalRefused;
    }
    // A final reply that does not pass earns the block one more try; a
    // missing final reply does not, since the programmer may still be busy.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
        if (!readReply(toWritFirstReply)) return linkPacketNotSent;
        if (!sendData(usbBlockLen, toWritData)) return writeDataNotSent;
        if (!readReply(toWritFinalReply)) return writeNoFinalReply;
        if (replyOk()) return linkOk;
    }
    return writeFinalRefused;
}

uint32_t cusb_def::ObjWritRet(unsigned timeoutMs)
{
    usbLinkLock lock;
    if (!readReply(timeoutMs)) return writeNoFinalReply;
    return replyOk() ? linkOk : writeFinalRefused;
}

uint32_t cusb_def::ObjRead(uint32_t start, uint32_t end, uint32_t total)
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opRead);
    musb.blockKb = uint8_t(usbBlockLen / 1024);
    musb.startAddr = start;
    musb.endAddr = end;
    musb.totalLen = total;
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toReadReply)) return readNoReply;
    return objReadAfterReply();
}

uint32_t cusb_def::ObjReadRet(unsigned timeoutMs)
{
    usbLinkLock lock;
    if (!readReply(timeoutMs)) return readNoReply;
    return objReadAfterReply();
}

// ---- security registers ----------------------------------------------------------------

uint32_t cusb_def::ObjEraseOtpSecReg_blank()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opEraseOtpSecReg);
    return passCommand(toPacketWrite, toSecEraseReply);
}

uint32_t cusb_def::ObjReadOtpSecReg()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdChip, opReadOtpSecReg);
    musb.blockKb = uint8_t(usbSecRegLen / 1024);
    musb.endAddr = uint32_t(usbSecRegLen);
    musb.totalLen = uint32_t(usbSecRegLen);
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toSecReadReply)) return linkNoReply;
    return readData(usbSecRegLen, toSecReadData) ? linkOk : blockReadNoData;
}

uint32_t cusb_def::ObjWriteOtpSecReg()
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdChip, opWriteOtpSecReg);
    musb.blockKb = uint8_t(usbSecRegLen / 1024);
    musb.endAddr = uint32_t(usbSecRegLen);
    musb.totalLen = uint32_t(usbSecRegLen);
    // The programmer expects the sum over the whole 32 KiB buffer, although
    // only the first 8 KiB travel.
    musb.checkSum = Get_outBuff32k_checkSum();
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toSecWritFirstReply)) return linkPacketNotSent;
    if (!sendData(usbSecRegLen, toSecWritData)) return writeDataNotSent;
    if (!readReply(toSecWritFinalReply)) return writeNoFinalReply;
    return replyOk() ? linkOk : writeFinalRefused;
}

// ---- user area -------------------------------------------------------------------------

uint32_t cusb_def::UserErase(uint32_t start, uint32_t end)
{
    return areaErase(cmdUserErase, start, end, toUserEraseReply);
}

uint32_t cusb_def::UserWrit(uint32_t start, uint32_t end, uint32_t total)
{
    usbLinkLock lock;
    usb_build_packet(usbTxCmd, cmdUserWrit);
    musb.blockKb = blockKbOf(start, end);
    musb.startAddr = start;
    musb.endAddr = end;
    musb.totalLen = total;
    bool uniform = setBlockSumAndFill();
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!uniform && !sendData(usbBlockLen, toUserWritData)) return writeDataNotSent;
    if (!readReply(toUserWritFinalReply)) return writeNoFinalReply;
    return replyOk() ? linkOk : writeFinalRefused;
}

uint32_t cusb_def::UserRead(uint32_t start, uint32_t end, uint32_t total)
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdUserRead);
    musb.blockKb = blockKbOf(start, end);
    musb.startAddr = start;
    musb.endAddr = end;
    musb.totalLen = total;
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    // The one reply read that also takes 65 bytes.
    int got = readReplyCount(toUserReadReply);
    if (got != int(usbPacketLen) && got != int(usbReplyAskLen)) return linkNoReply;
    got = usbReceive(inBuff32k, int(usbBlockAskLen), toUserReadData);
    if (got == int(usbBlockLen) || got == int(usbBlockAskLen)) return linkOk;
    if (got == int(usbPacketLen)) {
        // A reply in place of the block: a uniform block announces itself here.
        std::memcpy(inBuff64, inBuff32k, usbPacketLen);
        if (inBuff64[rplFillFlag] == fillFlagUniform) {
            fillFromReply();
            return linkOk;
        }
    }
    return blockReadNoData;
}

// ---- core and work areas ------------------------------------------------------------------

uint32_t cusb_def::CoreErase(uint32_t start, uint32_t end)
{
    return areaErase(cmdCoreErase, start, end, toCoreEraseReply);
}

uint32_t cusb_def::WorkErase(uint32_t start, uint32_t end)
{
    return areaErase(cmdWorkErase, start, end, toCoreEraseReply);
}

uint32_t cusb_def::CoreWrit(uint32_t start, uint32_t end, uint32_t total)
{
    return areaWrit(cmdCoreWrit, start, end, total);
}

uint32_t cusb_def::WorkWrit(uint32_t start, uint32_t end, uint32_t total)
{
    return areaWrit(cmdWorkWrit, start, end, total);
}

uint32_t cusb_def::CoreRead(uint32_t start, uint32_t end, uint32_t total)
{
    return areaRead(cmdCoreRead, start, end, total);
}

uint32_t cusb_def::WorkRead(uint32_t start, uint32_t end, uint32_t total)
{
    return areaRead(cmdWorkRead, start, end, total);
}

// ---- settings record ------------------------------------------------------------------------

uint32_t cusb_def::OptionDownLoad()
{
    usbLinkLock lock;
    static_assert(sizeof(wusb_def) == usbSettingsLen);
    std::memcpy(outBuff32k, &wusb, usbSettingsLen);
    usb_build_packet(usbTxCmd, cmdOptionDownLoad);
    musb.blockKb = uint8_t(usbSettingsLen / 1024);
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toOptionReply)) return linkPacketNotSent;
    if (!sendData(usbSettingsLen, toOptionData)) return writeDataNotSent;
    {
        std::lock_guard lk(linkState().lastSettingsMutex);
        linkState().lastSettings.assign(outBuff32k, outBuff32k + usbSettingsLen);
    }
    return readReply(toOptionFinalReply) ? linkOk : writeNoFinalReply;
}

uint32_t cusb_def::OptionUpLoad()
{
    usbLinkLock lock;
    usb_build_packet(usbRxCmd, cmdOptionUpLoad);
    musb.blockKb = uint8_t(usbSettingsLen / 1024);
    if (!sendPacket(toPacketWrite)) return linkPacketNotSent;
    if (!readReply(toOptionReply)) return linkPacketNotSent;
    return readData(usbSettingsLen, toOptionData) ? linkOk : settingsUploadNoData;
}

// ---- free functions ---------------------------------------------------------------------------

bool readProgrammerVersions(VersionsReply& out)
{
    usbLinkLock lock;
    if (cusb.ReadVersions() != 0) return false;
    out = replyVersions(inBuff64);
    return true;
}

uint32_t UserErase1(uint32_t start, uint32_t end)
{
    return cusb.UserErase(start, end);
}
uint32_t CoreErase1(uint32_t start, uint32_t end)
{
    return cusb.CoreErase(start, end);
}
uint32_t CoreWorkErase1(uint32_t start, uint32_t end)
{
    return cusb.WorkErase(start, end);
}

uint32_t CoreWrit1(uint32_t start, uint32_t end, uint32_t total, uint32_t area)
{
    switch (area) {
    case areaCore:
        return areaWrit(cmdCoreWrit, start, end, total);
    case areaWork:
        return areaWrit(cmdWorkWrit, start, end, total);
    case areaUser:
        return areaWrit(cmdUserWrit, start, end, total);
    default:
        return linkPacketNotSent; // no such area: nothing is sent
    }
}

uint32_t CoreRead1(uint32_t start, uint32_t end, uint32_t total, uint32_t area)
{
    switch (area) {
    case areaCore:
        return areaRead(cmdCoreRead, start, end, total);
    case areaWork:
        return areaRead(cmdWorkRead, start, end, total);
    case areaUser:
        return areaRead(cmdUserRead, start, end, total);
    default:
        return linkPacketNotSent;
    }
}

std::vector<uint8_t> usbLastSettingsSent()
{
    std::lock_guard lk(linkState().lastSettingsMutex);
    return linkState().lastSettings;
}

void link_reset()
{
    usbLinkLock lock;
    setUsbTransport(nullptr);
    linkState().devicePath.clear();
    std::memset(&musb, 0, sizeof musb);
    std::memset(outBuff64, 0, sizeof outBuff64);
    std::memset(inBuff64, 0, sizeof inBuff64);
    std::memset(outBuff32k, 0, sizeof outBuff32k);
    std::memset(inBuff32k, 0, sizeof inBuff32k);
}
