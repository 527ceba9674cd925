// SPDX-License-Identifier: GPL-3.0-or-later
// link_probe: a small client of the programmer link for end-to-end runs.
//
//   link_probe [--chip-id HEX --chip-size BYTES] [--write-block] [--control PATH]
//              [--figures N] [--in-process]
//   link_probe --check-image FILE --chip-size BYTES
//
// Connects through the link's own libusb-1.0 transport (so it is meant to run
// under torva32-emulator), checks status and versions, and with --chip-id
// prepares the chip and checks both ID reads. --write-block erases the chip
// and writes a known pattern into its first 32 KiB block, then reads it back
// (the caller may check the chip image afterwards). --control unplugs and
// replugs the programmer through the emulator's control socket and
// reconnects; with --chip-id it also drives the socket from there: takes the
// chip out, puts another one in, puts the first one back, and fixes the pin
// code. --expect-versions K,NNN,BYTES checks the versions reply. --figures N times N status exchanges and N
// 32 KiB block reads and prints them; --in-process does the same against an emulated programmer inside this
// process, without USB. --check-image checks, without USB, that a chip image holds what --write-block leaves:
// the pattern in the first block, erased bytes after it. Exit 0 when every check passed.
#include "common/wusb.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "link/cusb.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;
#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "link_probe: FAIL: " __VA_ARGS__);                                          \
            std::fprintf(stderr, " (%s)\n", #cond);                                                          \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

void pattern(uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t((i * 131 + 7) ^ (i >> 8));
}

bool connectWithin(int ms)
{
    for (int waited = 0; waited <= ms; waited += 10) {
        if (cusb.Connent()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One line to the emulator's control socket; its answer.
std::string control(const std::string& path, const std::string& line)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "no socket";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "cannot connect to " + path;
    }
    std::string msg = line + "\n";
    if (::write(fd, msg.data(), msg.size()) != ssize_t(msg.size())) {
        ::close(fd);
        return "cannot write";
    }
    std::string answer;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    ::close(fd);
    return answer;
}

struct Figure {
    double median, mean, p90;
};

template <typename F> Figure timeIt(int n, F&& f)
{
    std::vector<double> t;
    t.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!f()) {
            ++failures;
            std::fprintf(stderr, "link_probe: FAIL: exchange %d failed while timing\n", i);
            break;
        }
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    if (t.empty()) return {0, 0, 0};
    double sum = 0;
    for (double x : t)
        sum += x;
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], sum / double(t.size()), t[std::min(t.size() - 1, t.size() * 9 / 10)]};
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t chipId = 0, chipSize = 0;
    bool writeBlock = false, inProcess = false;
    int figures = 0;
    std::string controlPath, imageFile, expectVersions;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--chip-id")
            chipId = uint32_t(std::strtoul(next().c_str(), nullptr, 16));
        else if (a == "--chip-size")
            chipSize = uint32_t(std::strtoul(next().c_str(), nullptr, 0));
        else if (a == "--write-block")
            writeBlock = true;
        else if (a == "--control")
            controlPath = next();
        else if (a == "--figures")
            figures = std::atoi(next().c_str());
        else if (a == "--in-process")
            inProcess = true;
        else if (a == "--check-image")
            imageFile = next();
        else if (a == "--expect-versions")
            expectVersions = next();
        else {
            std::fprintf(stderr, "link_probe: unknown argument %s\n", a.c_str());
            return 2;
        }
    }

    if (!imageFile.empty()) {
        std::ifstream f(imageFile, std::ios::binary);
        std::vector<uint8_t> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> want(chipSize, 0xFF);
        if (want.size() >= 0x8000) pattern(want.data(), 0x8000);
        CHECK(img.size() == want.size(), "%s holds %zu bytes, expected %zu", imageFile.c_str(), img.size(),
              want.size());
        CHECK(img == want, "%s does not hold the written block", imageFile.c_str());
        return failures ? 1 : 0;
    }

    // In-process: the same link code over the emulator's in-process bus.
    emu::InProcessBus bus;
    if (inProcess) {
        auto prog = std::make_shared<emu::Programmer>();
        emu::ChipParams p;
        p.kind = emu::ChipKind::SpiNor;
        p.name = "W25Q64JV";
        p.id = chipId ? chipId : 0x1740EF;
        p.size = chipSize ? chipSize : 8u << 20;
        prog->insertChip(emu::Chip::create(p));
        chipId = p.id;
        chipSize = p.size;
        bus.addDevice(usbVendorId, usbProductId, prog);
        setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
    }
    wusb_reset();
    wusb.chipType = chipTypeSpiNor;
    wusb.chipSize = chipSize;

    CHECK(connectWithin(3000), "no programmer found");
    if (failures) return 1;
    CHECK(cusb.ReadStatus() == 0, "status");
    CHECK(cusb.ReadVersions() == 0, "versions");
    std::printf("programmer: kind %c, version %u, capacity %llu\n", inBuff64[rplHwKind],
                replyVersionNumber(inBuff64), (unsigned long long)replyCapacity(inBuff64));
    if (!expectVersions.empty()) {
        char got[64];
        std::snprintf(got, sizeof got, "%c,%03u,%llu", inBuff64[rplHwKind], replyVersionNumber(inBuff64),
                      (unsigned long long)replyCapacity(inBuff64));
        CHECK(expectVersions == got, "versions %s, expected %s", got, expectVersions.c_str());
    }

    if (chipId) {
        CHECK(cusb.OptionDownLoad() == 0, "option download");
        CHECK(cusb.ObjInit() == 0, "chip preparation");
        CHECK(cusb.ObjReadID_9F() == 0, "0x9F read");
        CHECK(replyIdValue(inBuff64) == chipId, "ID 0x%06X, expected 0x%06X", replyIdValue(inBuff64), chipId);
        CHECK(cusb.ObjReadID_90() == 0, "0x90 read");
        if (writeBlock) {
            CHECK(cusb.ObjErase() == 0, "erase");
            pattern(outBuff32k, 0x8000);
            std::vector<uint8_t> block(outBuff32k, outBuff32k + 0x8000);
            CHECK(cusb.ObjWrit(0, 0x8000, chipSize, chipSize) == 0, "block write");
            CHECK(cusb.ObjRead(0, 0x8000, chipSize) == 0, "block read");
            CHECK(std::memcmp(inBuff32k, block.data(), block.size()) == 0, "block read back differs");
        }
    }

    if (!controlPath.empty()) {
        CHECK(control(controlPath, "unplug") == "ok", "control unplug");
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = cusb.ReadStatus() != 0;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        CHECK(gone, "status still passes after unplug");
        CHECK(control(controlPath, "bogus").rfind("error: ", 0) == 0, "a bad command is refused");
        CHECK(control(controlPath, "replug") == "ok", "control replug");
        CHECK(connectWithin(3000), "no reconnection after replug");
        CHECK(cusb.ReadStatus() == 0, "status after replug");
        if (chipId) {
            // A chip that came into the socket is prepared before it is read
            // (an empty socket cannot be, and reads as all ones).
            auto idNow = [] {
                cusb.ObjInit();
                return cusb.ObjReadID_9F() == 0 ? replyIdValue(inBuff64) : 0xDEADu;
            };
            CHECK(cusb.OptionDownLoad() == 0 && cusb.ObjInit() == 0, "preparation after replug");
            CHECK(control(controlPath, "remove") == "ok", "control remove");
            CHECK(idNow() == 0xFFFFFF, "an empty socket reads ID 0x%06X", idNow());
            CHECK(control(controlPath, "remove").rfind("error: ", 0) == 0, "removing from an empty socket");
            // (a 3.3 V part: the record names no supply, which is 3.3 V)
            CHECK(control(controlPath, "insert Winbond/W25Q32JV-IM") == "ok", "control insert by name");
            CHECK(idNow() == 0x1670EF, "the inserted chip reads ID 0x%06X", idNow());
            CHECK(control(controlPath, "insert") == "ok", "control insert of the first chip");
            CHECK(idNow() == chipId, "the first chip is back, ID 0x%06X", idNow());
            CHECK(control(controlPath, "pins 0x7E") == "ok", "control pins");
            CHECK(cusb.ObjReadPin() == 0 && inBuff64[rplPinCode] == 0x7E, "pin code 0x%02X",
                  inBuff64[rplPinCode]);
            CHECK(control(controlPath, "pins auto") == "ok", "control pins auto");
            if (writeBlock) {
                CHECK(cusb.ObjRead(0, 0x8000, chipSize) == 0, "block read after the swap");
                std::vector<uint8_t> block(0x8000);
                pattern(block.data(), block.size());
                CHECK(std::memcmp(inBuff32k, block.data(), block.size()) == 0,
                      "the first chip lost its data");
            }
        }
    }

    if (figures > 0) {
        Figure st = timeIt(figures, [] { return cusb.ReadStatus() == 0; });
        std::printf("status exchange: median %.1f us, mean %.1f us, p90 %.1f us (%d)\n", st.median, st.mean,
                    st.p90, figures);
        if (chipId) {
            // A block with data, so the read has its 32 KiB data phase.
            pattern(outBuff32k, 0x8000);
            CHECK(cusb.ObjWrit(0x8000, 0x10000, chipSize, chipSize) == 0, "block write for timing");
            Figure rd = timeIt(figures, [&] { return cusb.ObjRead(0x8000, 0x10000, chipSize) == 0; });
            std::printf("32 KiB block read: median %.1f us, mean %.1f us, p90 %.1f us (%d)\n", rd.median,
                        rd.mean, rd.p90, figures);
        }
    }
    cusb.Close();
    link_reset();
    std::printf("link_probe: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
