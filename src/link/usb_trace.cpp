// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb_trace.h"

#include "common/le.h"
#include "common/log.h"
#include "torva32_version.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- pcapng blocks ---------------------------------------------------------------

constexpr uint32_t blockSectionHeader = 0x0A0D0D0A;
constexpr uint32_t blockInterface = 0x00000001;
constexpr uint32_t blockEnhancedPacket = 0x00000006;
constexpr uint16_t optEnd = 0, optComment = 1, optShbUserAppl = 4, optIfName = 2, optIfTsResol = 9;
constexpr size_t epbFixedLen = 28 + 4; // block header, fields, trailing length
constexpr uint32_t traceSnapLen = 0x40000;

// Rounds up to the 32-bit boundary that pcapng wants after packet bytes and option values: 5 gives
// 8, 8 stays 8, 0 stays 0.
size_t pad4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    put_le16(b, v);
    out.insert(out.end(), b, b + 2);
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    put_le32(b, v);
    out.insert(out.end(), b, b + 4);
}

void put64(std::vector<uint8_t>& out, uint64_t v)
{
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Must agree with putOption(), since the ring's size is counted with it. optionLen(0) is the 4
// bytes of the end marker.
size_t optionLen(size_t valueLen)
{
    return 4 + pad4(valueLen);
}

// The length field holds the unpadded size, and zero bytes fill up to the boundary: a 5-byte value
// is written with length 5 and 3 bytes of padding, 12 bytes in all.
void putOption(std::vector<uint8_t>& out, uint16_t code, const void* value, size_t len)
{
    put16(out, code);
    put16(out, uint16_t(len));
    const auto* p = static_cast<const uint8_t*>(value);
    out.insert(out.end(), p, p + len);
    out.resize(out.size() + pad4(len) - len, 0);
}

// Opens a block; closeBlock writes its length at both ends.
size_t openBlock(std::vector<uint8_t>& out, uint32_t type)
{
    // An offset and not a pointer, because later appends can reallocate the buffer.
    const size_t at = out.size();
    put32(out, type);
    put32(out, 0);
    return at;
}

void closeBlock(std::vector<uint8_t>& out, size_t at)
{
    // The 4 counts the trailing length field, which is not written yet: a block without a body has
    // 8 bytes here and gets length 12.
    const uint32_t len = uint32_t(out.size() + 4 - at);
    put32(out, len);
    put_le32(out.data() + at + 4, len);
}

std::vector<uint8_t> fileHeader()
{
    std::vector<uint8_t> out;
    size_t at = openBlock(out, blockSectionHeader);
    put32(out, 0x1A2B3C4D); // byte-order magic: the file is little-endian throughout
    put16(out, 1);
    put16(out, 0);
    put64(out, ~uint64_t(0)); // section length not given
    const std::string appl = std::string("torva32 ") + torva32Version;
    putOption(out, optShbUserAppl, appl.data(), appl.size());
    putOption(out, optEnd, nullptr, 0);
    closeBlock(out, at);

    at = openBlock(out, blockInterface);
    put16(out, pcapLinkTypeUsbLinuxMmapped);
    put16(out, 0);
    put32(out, traceSnapLen);
    const char name[] = "usbmon (torva32 link)";
    putOption(out, optIfName, name, sizeof name - 1);
    // Time stamps count units of 10^-6 s, matching the microseconds that putEvent() writes.
    const uint8_t micro = 6;
    putOption(out, optIfTsResol, &micro, 1);
    putOption(out, optEnd, nullptr, 0);
    closeBlock(out, at);
    return out;
}

bool isIn(const UsbTraceRecord& r)
{
    return (r.endpoint & 0x80) != 0;
}

size_t moved(const UsbTraceRecord& r)
{
    return r.result > 0 ? size_t(r.result) : 0;
}

// Bytes of the submission: the OUT data; of the completion: the IN data.
size_t submitData(const UsbTraceRecord& r, bool withData)
{
    if (isIn(r)) return 0;
    // Without data phases a payload is written whole or not at all: 64 bytes are kept, 65 become
    // 0.
    return withData || r.data.size() <= usbmonHeaderLen ? r.data.size() : 0;
}

// Mirror of submitData(), so a record's bytes appear on one of its two events: a 512-byte read has
// 0 on the submission and 512 on the completion.
size_t completeData(const UsbTraceRecord& r, bool withData)
{
    if (!isIn(r)) return 0;
    return withData || r.data.size() <= usbmonHeaderLen ? r.data.size() : 0;
}

// encodedSize() measures this text, so it must come out the same for a record each time. A
// time-out after 100 of 512 bytes reads "libusb LIBUSB_ERROR_TIMEOUT (-7), 100 of 512 bytes".
std::string completionComment(const UsbTraceRecord& r)
{
    char text[160];
    if (r.result < 0)
        std::snprintf(text, sizeof text, "libusb %s (%d), nothing moved", usbErrorName(r.libusbResult),
                      r.libusbResult);
    else
        std::snprintf(text, sizeof text, "libusb %s (%d), %d of %u bytes", usbErrorName(r.libusbResult),
                      r.libusbResult, r.result, r.requested);
    return text;
}

// One usbmon event as an enhanced packet block.
void putEvent(std::vector<uint8_t>& out, const UsbTraceRecord& r, bool completion, uint16_t bus,
              uint8_t address, bool withData, const std::string& comment)
{
    const size_t dataLen = completion ? completeData(r, withData) : submitData(r, withData);
    const uint8_t* data = r.data.data();
    // The length the event describes: asked for on a submission, moved on a completion.
    const uint32_t urbLen = completion ? uint32_t(moved(r)) : r.requested;
    const int64_t micros = completion ? r.completeMicros : r.submitMicros;

    // Header fields not set below stay zero. Both events carry the same id, which is what pairs
    // them.
    uint8_t h[usbmonHeaderLen] = {};
    for (int i = 0; i < 8; ++i)
        h[i] = uint8_t(r.id >> (8 * i));
    h[8] = completion ? 'C' : 'S';
    h[9] = r.transferType;
    h[10] = r.endpoint;
    h[11] = address;
    put_le16(h + 12, bus);
    const bool setup = r.transferType == 2 && !completion;
    // 0 says that setup bytes are present, '-' that there are none; a control transfer shows them
    // on its submission.
    h[14] = setup ? 0 : '-';
    // Data flag: 0 when the event carries bytes; '<' an IN submission, '>' an
    // OUT completion (the bytes are on the other event), '=' none moved.
    h[15] = dataLen ? 0 : (!completion && isIn(r)) ? '<' : (completion && !isIn(r)) ? '>' : '=';
    const int64_t sec = micros / 1000000;
    put_le32(h + 16, uint32_t(uint64_t(sec)));
    put_le32(h + 20, uint32_t(uint64_t(sec) >> 32));
    put_le32(h + 24, uint32_t(micros % 1000000));
    // A submission has no result yet, so it carries the status of a pending transfer.
    put_le32(h + 28, uint32_t(completion ? usbmonStatus(r.libusbResult) : -EINPROGRESS));
    put_le32(h + 32, urbLen);
    put_le32(h + 36, uint32_t(dataLen));
    if (setup) std::memcpy(h + 40, r.setup, 8);

    // A data phase cut from the file still shows its length.
    const size_t original =
        usbmonHeaderLen + (completion ? (isIn(r) ? moved(r) : 0) : (isIn(r) ? 0 : r.data.size()));
    const size_t at = openBlock(out, blockEnhancedPacket);
    put32(out, 0); // interface 0
    // pcapng stores the time stamp as two words, high one first; put64() would write them the
    // other way round.
    put32(out, uint32_t(uint64_t(micros) >> 32));
    put32(out, uint32_t(uint64_t(micros)));
    put32(out, uint32_t(usbmonHeaderLen + dataLen));
    // For a 512-byte write saved without data phases the captured length is 64 and the original
    // length 576.
    put32(out, uint32_t(original));
    out.insert(out.end(), h, h + usbmonHeaderLen);
    out.insert(out.end(), data, data + dataLen);
    // The 64-byte header already ends on a boundary, so the data alone decides the padding.
    out.resize(out.size() + pad4(dataLen) - dataLen, 0);
    // An event without a comment gets no options and no end marker; encodedSize() counts on one
    // comment per transfer.
    if (!comment.empty()) {
        putOption(out, optComment, comment.data(), comment.size());
        putOption(out, optEnd, nullptr, 0);
    }
    closeBlock(out, at);
}

// Counts what putEvent() writes for both events with data, so the two must change together. A
// complete 10-byte bulk write takes 2 * 96 for the fixed parts, 12 for the padded data, 48 for its
// 41-character comment and 4 for the end marker: 256 bytes.
size_t encodedSize(const UsbTraceRecord& r)
{
    const size_t comment = optionLen(completionComment(r).size()) + optionLen(0);
    return 2 * (epbFixedLen + usbmonHeaderLen) + pad4(submitData(r, true)) + pad4(completeData(r, true)) +
           comment;
}

const size_t headerBytes = fileHeader().size();

// This is the wall clock, so setting the clock back during a transfer can give the completion an
// earlier stamp than the submission.
int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- the process's trace ---------------------------------------------------------

std::mutex g_traceMutex;
std::shared_ptr<UsbTrace> g_trace;           // the last one started
// Used as a flag and never dereferenced; g_trace holds the ownership. Both are written under
// g_traceMutex.
std::atomic<UsbTrace*> g_recording{nullptr}; // the one recording, or none
// Runs on across traces, so transfers on different threads or in successive traces never share an
// id.
std::atomic<uint64_t> g_nextId{1};
std::string g_programFile;
// Guarded by g_traceMutex, like g_programFile. Set once a write to the current file has been
// tried.
bool g_programWritten = false;

// The recording trace, kept alive while a transfer is written into it.
std::shared_ptr<UsbTrace> recording()
{
    // While nothing records, a transfer costs this one atomic load and no lock.
    if (!g_recording.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard lk(g_traceMutex);
    // Checked again under the lock, since the trace may have been stopped in between.
    return g_recording.load() ? g_trace : nullptr;
}

// usbTraceFinish() also returns true when there is no file or it was written earlier, so a message
// appears just for a failed write.
void atExit()
{
    std::string error;
    if (!usbTraceFinish(&error)) std::fprintf(stderr, "torva32: %s\n", error.c_str());
}

} // namespace

int usbmonStatus(int libusbResult)
{
    switch (libusbResult) {
    case usbErrIo:
        return -EIO;
    case usbErrAccess:
        return -EACCES;
    case usbErrNoDevice:
        return -ENODEV;
    case usbErrBusy:
        return -EBUSY;
    case usbErrTimeout:
        return -ETIMEDOUT;
    case usbErrOverflow:
        return -EOVERFLOW;
    case usbErrPipe:
        return -EPIPE;
    case usbErrNotSupported:
        return -ENOSYS;
    default:
        // Other negative results become a protocol error; zero and positive values count as
        // success.
        return libusbResult < 0 ? -EPROTO : 0;
    }
}

UsbTrace::UsbTrace(size_t boundBytes) : bound_(boundBytes) {}

void UsbTrace::add(UsbTraceRecord record)
{
    // Measured before the record is moved into the ring, and outside the lock.
    const size_t size = encodedSize(record);
    std::lock_guard lk(m_);
    ++added_;
    if (headerBytes + size > bound_) return; // a transfer larger than the whole ring
    // Ends at the latest with an empty ring, because the check above proved that the record fits
    // alone. With 1000 bytes of room, three records of 300 and a new one of 256, one old record
    // goes and 856 bytes are used.
    while (!ring_.empty() && headerBytes + ringBytes_ + size > bound_) {
        // The size is computed anew and not stored, so a record must not change while it is in the
        // ring, or ringBytes_ would drift.
        ringBytes_ -= encodedSize(ring_.front());
        ring_.pop_front();
    }
    ringBytes_ += size;
    ring_.push_back(std::move(record));
}

std::vector<uint8_t> UsbTrace::encode(bool withData) const
{
    // Held for the whole encoding, so transfers that finish meanwhile wait in add().
    std::lock_guard lk(m_);
    std::vector<uint8_t> out = fileHeader();
    out.reserve(headerBytes + ringBytes_);
    for (const UsbTraceRecord& r : ring_) {
        putEvent(out, r, false, bus_, address_, withData, "");
        putEvent(out, r, true, bus_, address_, withData, completionComment(r));
    }
    return out;
}

// Writes to a temporary file beside the target and renames it at the end, so a write that fails
// halfway leaves an earlier trace at this path as it was.
bool UsbTrace::save(const std::string& path, std::string* error, bool withData) const
{
    const std::vector<uint8_t> bytes = encode(withData);
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() flushes the last buffered bytes, so a full disk may show up here first.
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        if (error) *error = "cannot write the USB trace " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
    }
    return ok;
}

uint64_t UsbTrace::transfers() const
{
    std::lock_guard lk(m_);
    return added_;
}

// The difference from transfers() is the number of transfers dropped for lack of room.
uint64_t UsbTrace::kept() const
{
    std::lock_guard lk(m_);
    return ring_.size();
}

size_t UsbTrace::bytes() const
{
    std::lock_guard lk(m_);
    return headerBytes + ringBytes_;
}

// One address serves the whole trace: encode() stamps it on all events, including those recorded
// before it was set.
void UsbTrace::setBusAddress(uint16_t bus, uint8_t address)
{
    std::lock_guard lk(m_);
    bus_ = bus;
    address_ = address;
}

// ---- the transport wrapper -------------------------------------------------------

void TracingTransport::noteOpened()
{
    uint16_t bus = 0;
    uint8_t address = 0;
    // The address is noted when the device opens, so a trace started later keeps its default bus
    // and address until the next open.
    if (auto t = recording(); t && inner_->busAddress(bus, address)) t->setBusAddress(bus, address);
}

bool TracingTransport::open(uint16_t vendorId, uint16_t productId)
{
    const bool ok = inner_->open(vendorId, productId);
    if (ok) noteOpened();
    return ok;
}

std::vector<std::string> TracingTransport::list(uint16_t vendorId, uint16_t productId)
{
    return inner_->list(vendorId, productId);
}

bool TracingTransport::openAt(uint16_t vendorId, uint16_t productId, const std::string& path)
{
    const bool ok = inner_->openAt(vendorId, productId, path);
    if (ok) noteOpened();
    return ok;
}

int TracingTransport::controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                uint8_t* data, uint16_t length, unsigned timeoutMs)
{
    // Taken once before the transfer: if the trace is stopped or replaced meanwhile, the record
    // still goes to the trace that was recording at the start.
    std::shared_ptr<UsbTrace> t = recording();
    if (!t) return inner_->controlIn(requestType, request, value, index, data, length, timeoutMs);
    UsbTraceRecord r;
    r.id = g_nextId.fetch_add(1);
    r.transferType = 2;
    r.endpoint = 0x80;
    r.setup[0] = requestType;
    r.setup[1] = request;
    // Setup fields are little-endian as on the wire: 0x0102 is stored as 02 01.
    put_le16(r.setup + 2, value);
    put_le16(r.setup + 4, index);
    put_le16(r.setup + 6, length);
    r.requested = length;
    r.submitMicros = nowMicros();
    r.result = inner_->controlIn(requestType, request, value, index, data, length, timeoutMs);
    r.completeMicros = nowMicros();
    r.libusbResult = r.result < 0 ? r.result : 0;
    // Copied out because the record is moved into the trace before the return.
    const int result = r.result;
    if (result > 0) r.data.assign(data, data + result);
    t->add(std::move(r));
    return result;
}

int TracingTransport::bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned timeoutMs)
{
    std::shared_ptr<UsbTrace> t = recording();
    if (!t) return inner_->bulkWrite(endpoint, data, length, timeoutMs);
    UsbTraceRecord r;
    r.id = g_nextId.fetch_add(1);
    r.endpoint = endpoint & 0x7F;
    r.requested = uint32_t(length > 0 ? length : 0);
    // All bytes offered are kept, even if fewer move, because they belong to the submission; the
    // result shows the shortfall.
    if (length > 0) r.data.assign(data, data + length);
    r.submitMicros = nowMicros();
    const int result = inner_->bulkWrite(endpoint, data, length, timeoutMs);
    r.completeMicros = nowMicros();
    r.result = result;
    // A positive count can come with a time-out, so the library's own code is asked for
    // separately.
    r.libusbResult = result < 0 ? result : inner_->lastLibraryResult();
    logSpew(LogLayer::link, "bulk out 0x%02x: %d of %d bytes", r.endpoint, result, length);
    t->add(std::move(r));
    return result;
}

int TracingTransport::bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs)
{
    std::shared_ptr<UsbTrace> t = recording();
    if (!t) return inner_->bulkRead(endpoint, data, length, timeoutMs);
    UsbTraceRecord r;
    r.id = g_nextId.fetch_add(1);
    r.endpoint = uint8_t(endpoint | 0x80);
    r.requested = uint32_t(length > 0 ? length : 0);
    r.submitMicros = nowMicros();
    const int result = inner_->bulkRead(endpoint, data, length, timeoutMs);
    r.completeMicros = nowMicros();
    r.result = result;
    r.libusbResult = result < 0 ? result : inner_->lastLibraryResult();
    // Copied after the call and up to the count received; the rest of the buffer is not part of
    // the transfer.
    if (result > 0) r.data.assign(data, data + result);
    logSpew(LogLayer::link, "bulk in 0x%02x: %d of %d bytes", r.endpoint, result, length);
    t->add(std::move(r));
    return result;
}

// ---- the process's trace ---------------------------------------------------------

void usbTraceStart(size_t boundBytes)
{
    auto t = std::make_shared<UsbTrace>(boundBytes);
    std::lock_guard lk(g_traceMutex);
    g_trace = t;
    g_recording.store(t.get(), std::memory_order_release);
    logInfo(LogLayer::link, "USB trace started (ring of %zu KiB)", boundBytes >> 10);
}

void usbTraceStop()
{
    std::lock_guard lk(g_traceMutex);
    // The exchange logs the stop once, however often this is called. g_trace stays, so the trace
    // can still be saved.
    if (g_recording.exchange(nullptr)) logInfo(LogLayer::link, "USB trace stopped");
}

bool usbTraceRunning()
{
    return g_recording.load() != nullptr;
}

std::shared_ptr<UsbTrace> usbTraceCurrent()
{
    std::lock_guard lk(g_traceMutex);
    return g_trace;
}

bool usbTraceSave(const std::string& path, std::string* error)
{
    std::shared_ptr<UsbTrace> t = usbTraceCurrent();
    if (!t) {
        if (error) *error = "no USB trace was recorded";
        return false;
    }
    return t->save(path, error);
}

void usbTraceStartForProgram(const std::string& optionFile)
{
    std::string file = optionFile;
    if (file.empty())
        if (const char* env = std::getenv("TORVA32_TRACE")) file = env;
    if (file.empty()) return;
    size_t bound = defaultTraceBoundBytes;
    if (const char* mib = std::getenv("TORVA32_TRACE_MIB")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(mib, &end, 10);
        // The whole value must be a number from 1 to 4096: "16" gives 16777216 bytes, while
        // "16MB", "0" and "5000" leave the default.
        if (end != mib && *end == 0 && n > 0 && n <= 4096) bound = size_t(n) << 20;
    }
    {
        std::lock_guard lk(g_traceMutex);
        // The file name is never cleared, so the exit handler is registered once per process, even
        // if a later call names another file.
        const bool first = g_programFile.empty();
        g_programFile = file;
        g_programWritten = false;
        if (first) std::atexit(atExit);
    }
    // Called after the block above has released g_traceMutex, which usbTraceStart() locks itself.
    usbTraceStart(bound);
}

std::string usbTraceProgramFile()
{
    std::lock_guard lk(g_traceMutex);
    return g_programFile;
}

bool usbTraceFinish(std::string* error)
{
    std::string file;
    {
        std::lock_guard lk(g_traceMutex);
        if (g_programFile.empty() || g_programWritten) return true;
        // Set before the write, so a second caller does not write again and a failed write is not
        // repeated at exit.
        g_programWritten = true;
        file = g_programFile;
    }
    // Runs without the lock, since usbTraceSave() takes it through usbTraceCurrent().
    return usbTraceSave(file, error);
}
