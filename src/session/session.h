// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One session: one programmer's records (settings record, buffers, message
// list, mailbox, link, worker), so that one process can drive several
// programmers and a test can start from a fresh one.
//
// The records keep their names. Each header that documents a record binds
// its name to the session of the calling thread (a macro over the
// thread-local pointer below), so code written against the bare names runs
// unchanged on whichever session its thread serves. Every thread starts on
// the process's primary session; a SessionBinding moves a thread to another
// one, and a session's worker thread is bound to its own session.
//
// A name costs one thread-local load and one pointer load per use: a loop
// over many bytes takes the record's address once before it starts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct wusb_def;
struct musb_def;
struct funcList_def;
struct fhead_def;
struct manuf_def;
struct device_def;

class Session;
// The calling thread's session. Never null.
extern constinit thread_local Session* torva32_session;

// State a subsystem keeps per session without showing its layout: each kind
// has a slot, created on its first use in the session.
enum class SessionPart : unsigned {
    linkState,         // the transport, the device path, the link lock
    lineState,         // the message list's lock
    pinsState,         // the lock over the pin reply copy
    progressState,     // the progress observer
    promptState,       // the worker's answerer
    bufferState,       // the security-register area as loaded
    catalogueState,    // the catalogue's load and save status
    settingsSentState, // what the last pre-operation check gave the programmer
    serialState,       // the number the last chip received
    frontEndState,     // the front ends' shared state
    workerState,       // last: it goes first, before anything the worker uses
    count
};

class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session threads use until they are bound to another one; it is
    // never destroyed.
    static Session& primary();
    static Session& current() { return *torva32_session; }

    // The subsystem state of the given kind, made on first use (T must be
    // default-constructible; the first use of a kind fixes its type).
    template <typename T> T& part(SessionPart kind)
    {
        Slot& s = parts_[unsigned(kind)];
        std::call_once(s.made, [&s] {
            s.object = new T();
            s.drop = [](void* p) { delete static_cast<T*>(p); };
        });
        return *static_cast<T*>(s.object);
    }

    // ---- records (bound by name in their own headers) ----
    // common
    void* device_buff_;
    void* UserBuff_;
    void* user_buff_;
    void* user2_buff_;
    wusb_def* wusb_;
    void* retdat_;
    int64_t getTimeFeq_ = 0, getTime1_ = 0, getTime2_ = 0;
    int64_t getTimeFeq1_ = 0, getTime11_ = 0, getTime21_ = 0;
    // link
    musb_def* musb_;
    void* outBuff64_;
    void* inBuff64_;
    void* outBuff32k_;
    void* inBuff32k_;
    // engine
    funcList_def* msglist_;
    std::atomic<uint32_t> usb_send_func_{0};
    std::atomic<uint32_t> usb_send_func_bank_{0};
    std::atomic<uint32_t> usb_send_func_ret_{0};
    std::atomic<uint32_t> usb_progress_value_{0};
    std::atomic<uint32_t> UsbConnectStatus_{0};
    std::atomic<uint32_t> usbConnectionsMade_{0};
    std::atomic<uint32_t> TimerMsCount_{0};
    std::atomic<uint32_t> Usb_devChangeDownLoadFalg_{0};
    std::atomic<uint8_t> downlod_off_time_{0};
    std::atomic<uint8_t> offLineDownLoad_isOn_Falg_{0};
    std::atomic<uint8_t> projectFlag_{0};
    std::atomic<uint32_t> busbTimerTemp_{0};
    std::atomic<uint32_t> autoProgramFlag_{0};
    std::atomic<uint32_t> newUsb_{0};
    std::atomic<uint8_t> FuncEnable_{0};
    std::atomic<uint8_t> serialNumberSent_{0};
    std::atomic<uint32_t> readPasses_{1};
    std::atomic<bool> engineStopping_{false};
    std::atomic<bool> engineShuttingDown_{false};
    void* lastIdReply_;
    void* lastPinsReply_;
    void* option1_buff_;
    uint32_t webUpdataSta_ = 0;
    // buffer
    uint32_t DevicebuffSize_ = 0;
    void* ObjfilePath_;
    uint32_t bufferFileEnd_ = 0;        // end of the data file the buffer holds, 0 none
    uint32_t bufferPartialReadEnd_ = 0; // a failed chip read wrote [0, this)
    uint32_t buffCurrentAddr_ = 0;
    uint32_t NewbuffCurrentAddr_ = 0;
    uint32_t OldvScrollBar1Value_ = 0;
    uint32_t LoadBufTrue_ = 0;
    uint32_t gototempaddr_ = 0;
    uint32_t gotoTxtaddr_ = 2;
    // catalogue
    fhead_def* fhead_;
    manuf_def* manuf_;
    device_def* devi_;
    fhead_def* sfhead_;
    manuf_def* smanuf_;
    device_def* sdevi_;
    void* app_buff_;
    void* mainCore_buff_;
    void* config_buff_;
    uint32_t CfgFileLen_ = 0;
    // register descriptions
    void* bit_fun_name_;
    void* bit_name_;
    void* str_list1_;
    void* str_list2_;
    void* str_list3_;
    // NAND
    int32_t dev_sel_num_ = 0;
    uint8_t nand_sel_num_ = 0;

  private:
    struct Slot {
        std::once_flag made;
        void* object = nullptr;
        void (*drop)(void*) = nullptr;
    };
    Slot parts_[unsigned(SessionPart::count)];
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

// Binds the calling thread to a session while it lives, and puts the
// thread's previous session back after.
class SessionBinding {
  public:
    explicit SessionBinding(Session& s) : previous_(torva32_session) { torva32_session = &s; }
    ~SessionBinding() { torva32_session = previous_; }
    SessionBinding(const SessionBinding&) = delete;
    SessionBinding& operator=(const SessionBinding&) = delete;

  private:
    Session* previous_;
};

// The view of a record the session keeps behind a pointer: a struct or a
// fixed-size array, with its own type (sizeof and indexing as before).
#define SESSION_RECORD(type, member) (*static_cast<type*>(::torva32_session->member))
#define SESSION_ARRAY(element, size, member) (*static_cast<element(*) size>(::torva32_session->member))
#define SESSION_VALUE(member) (::torva32_session->member)
