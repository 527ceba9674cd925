// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/session.h"

#include "catalogue/companion_files.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/wusb.h"
#include "config/config_file.h"
#include "engine/msglist.h"
#include "link/protocol.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {

// An anonymous private mapping: zero-filled, and pages nobody touches never
// become resident, so a session's 512 MiB data buffer costs nothing until
// used. Page-aligned, so buffer_reset can hand whole pages back.
class Mapping {
  public:
    explicit Mapping(size_t size, bool hugePages = false) : size_(size)
    {
        void* p =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        bytes_ = p;
#ifdef MADV_HUGEPAGE
        // Large images are read and filled in one sweep; huge pages cut the
        // page faults of that sweep by 512. Only marks the range.
        if (hugePages) ::madvise(p, size, MADV_HUGEPAGE);
#else
        (void)hugePages;
#endif
    }
    ~Mapping()
    {
        ::munmap(bytes_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    void* bytes() const
    {
        return bytes_;
    }

  private:
    void* bytes_ = nullptr;
    size_t size_;
};

} // namespace

// The records' storage. Members are named apart from the records, whose
// names are bound to the current session in this file too.
struct Session::Storage {
    Mapping deviceImage{deviceBuffSize};
    Mapping dataBuffer{UserBuffSize, true};
    Mapping scratch{scratchBuffSize};
    Mapping scratch2{scratchBuffSize};
    Mapping appImage{companionBuffSize};
    Mapping mainCoreImage{companionBuffSize};
    Mapping configText{companionBuffSize};

    wusb_def settings{};
    char midcharResult[50]{};
    musb_def packet{};
    uint8_t packetOut[usbPacketLen]{};
    uint8_t replyIn[usbReplyAskLen]{};
    uint8_t blockOut[usbBlockLen]{};
    uint8_t blockIn[usbBlockAskLen]{};
    funcList_def lines{};
    uint8_t idReply[64]{};
    uint8_t pinsReply[64]{};
    uint8_t optionRecord[4096]{};
    char dataFilePath[256]{};
    fhead_def header{}, savedHeader{};
    manuf_def maker{}, savedMaker{};
    device_def device{}, savedDevice{};
    char bitFunctionNames[24][configNameMax + 1]{};
    char bitNames[24][4]{};
    char bitTexts1[8][64]{}, bitTexts2[8][64]{}, bitTexts3[8][64]{};
};

Session::Session() : storage_(std::make_unique<Storage>())
{
    Storage& s = *storage_;
    device_buff_ = s.deviceImage.bytes();
    UserBuff_ = s.dataBuffer.bytes();
    user_buff_ = s.scratch.bytes();
    user2_buff_ = s.scratch2.bytes();
    wusb_ = &s.settings;
    retdat_ = s.midcharResult;
    musb_ = &s.packet;
    outBuff64_ = s.packetOut;
    inBuff64_ = s.replyIn;
    outBuff32k_ = s.blockOut;
    inBuff32k_ = s.blockIn;
    msglist_ = &s.lines;
    lastIdReply_ = s.idReply;
    lastPinsReply_ = s.pinsReply;
    option1_buff_ = s.optionRecord;
    ObjfilePath_ = s.dataFilePath;
    fhead_ = &s.header;
    manuf_ = &s.maker;
    devi_ = &s.device;
    sfhead_ = &s.savedHeader;
    smanuf_ = &s.savedMaker;
    sdevi_ = &s.savedDevice;
    app_buff_ = s.appImage.bytes();
    mainCore_buff_ = s.mainCoreImage.bytes();
    config_buff_ = s.configText.bytes();
    bit_fun_name_ = s.bitFunctionNames;
    bit_name_ = s.bitNames;
    str_list1_ = s.bitTexts1;
    str_list2_ = s.bitTexts2;
    str_list3_ = s.bitTexts3;
}

Session::~Session()
{
    // Teardown runs on the session it ends: the worker is stopped and the
    // link closed with this session's records, whichever thread drops it.
    SessionBinding self(*this);
    for (unsigned k = unsigned(SessionPart::count); k-- > 0;) {
        Slot& slot = parts_[k];
        if (slot.object) slot.drop(slot.object);
        slot.object = nullptr;
    }
}

namespace {

// The primary session lives in static storage with a constant address, so
// every thread's binding can start on it before any constructor has run; it
// is built first of the program's objects and never taken down, so a thread
// still running at exit never finds it gone.
union PrimarySession {
    constexpr PrimarySession() {}
    ~PrimarySession() {}
    Session session;
};
PrimarySession primarySession;

struct BuildPrimary {
    BuildPrimary() { new (&primarySession.session) Session(); }
};
__attribute__((init_priority(101))) BuildPrimary buildPrimary;

} // namespace

constinit thread_local Session* torva32_session = &primarySession.session;

Session& Session::primary()
{
    return primarySession.session;
}
