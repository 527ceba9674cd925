// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A programmer that answers from a script: every bulk read takes the next
// scripted answer (a time-out when the script is empty), every write is
// accepted unless a write outcome is scripted. Everything the host moves is
// logged, with the lengths and time-outs it asked for.
#include "link/cusb.h"
#include "link/transport.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct Transfer {
    enum Kind { Write, Read, Control } kind;
    uint8_t endpoint = 0;
    int length = 0; // bytes given (write) or asked for (read)
    unsigned timeoutMs = 0;
    std::vector<uint8_t> data; // bytes written
    uint16_t value = 0;        // control requests
};

struct ScriptedRead {
    std::vector<uint8_t> data; // what arrives
    int rc;                    // what the transfer returns
};

inline std::vector<uint8_t> reply(const char* status = "Pass ")
{
    std::vector<uint8_t> r(64, 0);
    std::memcpy(r.data(), status, std::strlen(status));
    return r;
}
inline std::vector<uint8_t> passReply()
{
    return reply("Pass ");
}
inline std::vector<uint8_t> failReply()
{
    return reply("Fail ");
}

class ScriptTransport : public UsbTransport {
  public:
    std::deque<ScriptedRead> reads;
    std::deque<int> writeResults; // scripted result of the next writes; default: all bytes taken
    std::vector<Transfer> log;
    bool openOk = true;
    int configRc = 0;
    int claimRc = 0;
    int opens = 0;
    int closes = 0;
    int lastConfiguration = -1;
    int lastInterface = -1;

    // Script helpers
    // (A case scripted anew starts in step: this programmer's late answers never come.)
    void answer(std::vector<uint8_t> r)
    {
        usbForgetLateAnswer();
        reads.push_back({r, int(r.size())});
    }
    void answerPass() { answer(passReply()); }
    void answerFail() { answer(failReply()); }
    void answerBytes(size_t n, uint8_t v = 0x11) { answer(std::vector<uint8_t>(n, v)); }
    void answerTimeout()
    {
        usbForgetLateAnswer();
        reads.push_back({{}, usbErrTimeout});
    }
    void failNextWrite(int rc = usbErrTimeout)
    {
        usbForgetLateAnswer();
        writeResults.push_back(rc);
    }
    void acceptNextWrite() { writeResults.push_back(INT32_MIN); }

    std::vector<Transfer> writes() const { return only(Transfer::Write); }
    std::vector<Transfer> readRequests() const { return only(Transfer::Read); }
    std::vector<Transfer> only(Transfer::Kind k) const
    {
        std::vector<Transfer> out;
        for (const auto& t : log)
            if (t.kind == k) out.push_back(t);
        return out;
    }

    bool open(uint16_t vid, uint16_t pid) override
    {
        ++opens;
        if (vid != usbVendorId || pid != usbProductId) return false;
        open_ = openOk;
        return open_;
    }
    bool isOpen() const override { return open_; }
    int setConfiguration(int c) override
    {
        lastConfiguration = c;
        return configRc;
    }
    int claimInterface(int i) override
    {
        lastInterface = i;
        return claimRc;
    }
    int controlIn(uint8_t, uint8_t, uint16_t value, uint16_t, uint8_t* data, uint16_t length,
                  unsigned timeoutMs) override
    {
        log.push_back({Transfer::Control, 0, length, timeoutMs, {}, value});
        if (length) data[0] = 0xA0;
        return length;
    }
    int bulkWrite(uint8_t ep, const uint8_t* data, int length, unsigned timeoutMs) override
    {
        log.push_back({Transfer::Write, ep, length, timeoutMs, std::vector<uint8_t>(data, data + length)});
        if (!writeResults.empty()) {
            int rc = writeResults.front();
            writeResults.pop_front();
            if (rc != INT32_MIN) return rc;
        }
        return length;
    }
    int bulkRead(uint8_t ep, uint8_t* data, int length, unsigned timeoutMs) override
    {
        log.push_back({Transfer::Read, ep, length, timeoutMs, {}});
        if (reads.empty()) return usbErrTimeout;
        ScriptedRead r = reads.front();
        reads.pop_front();
        if (!r.data.empty())
            std::memcpy(data, r.data.data(), std::min<size_t>(r.data.size(), size_t(length)));
        return r.rc;
    }
    void close() override
    {
        if (open_) ++closes;
        open_ = false;
    }

  private:
    bool open_ = false;
};

// Plugs a fresh scripted programmer into the link and connects to it.
inline ScriptTransport* plugScript(bool connect = true)
{
    auto t = std::make_unique<ScriptTransport>();
    ScriptTransport* raw = t.get();
    setUsbTransport(std::move(t));
    if (connect) {
        cusb.Connent();
        raw->log.clear();
    }
    return raw;
}

// The packet of a logged write, as a record.
inline musb_def packetOf(const Transfer& t)
{
    musb_def p{};
    std::memcpy(&p, t.data.data(), std::min(t.data.size(), sizeof p));
    return p;
}
inline std::string tagOf(const musb_def& p)
{
    return std::string(p.tag, usbTagLen);
}
