// SPDX-License-Identifier: GPL-3.0-or-later
#include "gang_plan.h"

#include "engine/event_lines.h"

#include <cstdio>
#include <cstdlib>

// Turns one gang run into a command line for each child, and each child's output back into state
// and text for the gang. On the way out, gangChildArguments builds the arguments and calls
// shareSerial and numberingText when an explicit numbering has to be split. On the way back, a
// line of a child's JSON goes through parseFlatJson into foldGangEvent, which updates the
// GangMember that gangViewLines later draws; gangLogLine handles log lines separately. Nothing is
// kept here between calls: the caller owns the members and passes them in.
bool shareSerial(const SerialNumbering& all, size_t k, size_t n, SerialNumbering& out, std::string& error)
{
    // The product is taken in 64 bits so it cannot wrap before the comparison. With a step of 50,
    // five programmers pass (250) and six are refused (300); out is then left untouched.
    if (uint64_t(all.step) * n > 255) {
        error = "--serial: " + std::to_string(n) + " programmers share the numbering in steps of " +
                std::to_string(n) + " x " + std::to_string(all.step) + ", which must stay within 255";
        return false;
    }
    out = all;
    out.step = uint32_t(all.step * n);
    // VALUE + k x STEP over the number's bytes, most significant first;
    // a carry out of the top byte wraps, as the programmer's own count does.
    uint64_t carry = uint64_t(k) * all.step;
    // Works from the last byte up and stops when no carry is left, so programmer 0 keeps VALUE as
    // it is. For k = 2, step 3 and value 00 FE the carry starts at 6: FE + 6 = 104 hex stores 04
    // and carries 1, giving 01 04.
    for (size_t i = out.value.size(); i-- > 0 && carry;) {
        carry += out.value[i];
        out.value[i] = uint8_t(carry);
        carry >>= 8;
    }
    return true;
}

// The value bytes are written in stored order, most significant first, whatever the byte order;
// that is told only by the suffix.
std::string numberingText(const SerialNumbering& s)
{
    char head[48];
    std::snprintf(head, sizeof head, "%X:%u:%u:", unsigned(s.addr), unsigned(s.size), unsigned(s.step));
    std::string text = head;
    for (uint8_t b : s.value) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text + (s.byteOrder == 1 ? ":ms" : ":ls");
}

bool gangChildArguments(const CliOptions& opt, size_t k, const std::string& childLog,
                        std::vector<std::string>& args, std::string& error)
{
    // On a false return args may hold a partial list, so the caller must not start a child with
    // it.
    args.clear();
    for (const auto& [name, value] : opt.given) {
        // These are replaced rather than copied: --devices by the one path, --log by the child's
        // own file, --serial by its share, so that siblings don't repeat numbers. --json is added
        // below for every child, because the gang reads events, and skipping it here keeps it from
        // appearing twice.
        if (name == "--devices" || name == "--log" || name == "--serial" || name == "--json") continue;
        args.push_back(cliOptionTakesValue(name) ? name + "=" + value : name);
    }
    args.push_back("--device=" + opt.devicePaths[k]);
    args.push_back("--json");
    if (!childLog.empty()) args.push_back("--log=" + childLog);
    // Only the address is passed on, with no split by k: the shared pool already keeps the
    // children's numbers apart.
    if (opt.serialAddr) {
        // Numbers from the record's pool: each chip takes its own there.
        char addr[16];
        std::snprintf(addr, sizeof addr, "%X", unsigned(*opt.serialAddr));
        args.push_back(std::string("--serial=") + addr);
    } else if (opt.serial) {
        SerialNumbering mine;
        if (!shareSerial(*opt.serial, k, opt.devicePaths.size(), mine, error)) return false;
        args.push_back("--serial=" + numberingText(mine));
    }
    // After "--" a FILE that starts with a dash is still a file.
    args.insert(args.end(), {"--", "mass", opt.args.at(0)});
    return true;
}

namespace {

// Three bytes are enough because the caller passes four hex digits, at most FFFF. For example,
// 6210 becomes E6 88 90.
void appendUtf8(std::string& s, unsigned code)
{
    if (code < 0x80) {
        s += char(code);
    } else if (code < 0x800) {
        s += char(0xC0 | (code >> 6));
        s += char(0x80 | (code & 0x3F));
    } else {
        s += char(0xE0 | (code >> 12));
        s += char(0x80 | ((code >> 6) & 0x3F));
        s += char(0x80 | (code & 0x3F));
    }
}

} // namespace

// One cursor, i, moves over the line and is shared by both lambdas. On false, fields may already
// hold the pairs read before the fault.
bool parseFlatJson(const std::string& line, std::map<std::string, std::string>& fields)
{
    fields.clear();
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
    };
    // Expects the cursor on the opening quote and leaves it just past the closing one. A line that
    // ends inside the string or an escape gives false.
    auto readString = [&](std::string& out) {
        if (i >= line.size() || line[i] != '"') return false;
        ++i;
        out.clear();
        while (i < line.size() && line[i] != '"') {
            char c = line[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= line.size()) return false;
            c = line[i++];
            switch (c) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (i + 4 > line.size()) return false;
                char* end = nullptr;
                const std::string hex = line.substr(i, 4);
                const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                // strtoul stops at the first character that is no hex digit, so anything but the
                // terminator here means a bad escape such as 00G1.
                if (*end) return false;
                appendUtf8(out, unsigned(code));
                i += 4;
                break;
            }
            default:
                out += c; // \" \\ \/
            }
        }
        if (i >= line.size()) return false;
        ++i;
        return true;
    };
    skipSpace();
    if (i >= line.size() || line[i++] != '{') return false;
    skipSpace();
    if (i < line.size() && line[i] == '}') return true;
    for (;;) {
        std::string key, value;
        skipSpace();
        if (!readString(key)) return false;
        skipSpace();
        if (i >= line.size() || line[i++] != ':') return false;
        skipSpace();
        if (i < line.size() && line[i] == '"') {
            if (!readString(value)) return false;
        } else {
            // A bare value runs up to a comma, brace or space and is kept as text, so 12 and true
            // are stored as written. Nested objects and arrays are refused, as is an empty value.
            const size_t start = i;
            while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ')
                ++i;
            value = line.substr(start, i - start);
            if (value.empty() || value[0] == '{' || value[0] == '[') return false;
        }
        // A repeated key keeps its last value.
        fields[key] = value;
        skipSpace();
        if (i >= line.size()) return false;
        if (line[i] == '}') return true;
        if (line[i++] != ',') return false;
    }
}

namespace {

// A missing key or text without leading digits counts as 0, so an event lacking a field doesn't
// stop the view.
uint32_t number(const std::map<std::string, std::string>& e, const char* key)
{
    auto it = e.find(key);
    return it == e.end() ? 0 : uint32_t(std::strtoul(it->second.c_str(), nullptr, 10));
}

std::string field(const std::map<std::string, std::string>& e, const char* key)
{
    auto it = e.find(key);
    return it == e.end() ? std::string() : it->second;
}

std::string counters(uint32_t ok, uint32_t fail)
{
    return "Success: " + counterText(ok) + "  Fail: " + counterText(fail);
}

} // namespace

// The counts are assigned, not added, because the child's chip and mass events carry its running
// totals; adding them would count chips repeatedly.
std::string foldGangEvent(GangMember& m, const std::map<std::string, std::string>& event)
{
    const std::string kind = field(event, "event");
    if (kind == "progress") {
        m.progress = int(number(event, "value"));
        return "";
    }
    if (kind == "line") {
        m.lastLine = field(event, "text");
        return m.lastLine;
    }
    if (kind == "chip") {
        m.chips = number(event, "number");
        m.ok = number(event, "ok");
        m.fail = number(event, "fail");
        // The chip is finished, so its percentage leaves the view until the next progress event.
        m.progress = -1;
        const uint32_t code = number(event, "code");
        const std::string serial = field(event, "serial");
        return "Chip " + std::to_string(m.chips) + (serial.empty() ? "" : " (S/N " + serial + ")") +
               (code == 0 ? ": OK" : ": Fail, result code " + std::to_string(code)) + "  " +
               counters(m.ok, m.fail);
    }
    if (kind == "mass") {
        m.chips = number(event, "chips");
        m.ok = number(event, "ok");
        m.fail = number(event, "fail");
        return counters(m.ok, m.fail);
    }
    return ""; // the elapsed time and the file's records: the chip line says enough
}

std::vector<std::string> gangViewLines(const std::vector<GangMember>& members, size_t width)
{
    // The longest path sets the padding, so the columns after the paths start at the same place.
    size_t pathWidth = 0;
    for (const GangMember& m : members)
        pathWidth = std::max(pathWidth, m.path.size());
    std::vector<std::string> lines;
    for (const GangMember& m : members) {
        std::string s = m.path + std::string(pathWidth - m.path.size(), ' ');
        char progress[16] = "      ";
        if (!m.running)
            std::snprintf(progress, sizeof progress, m.status == 0 ? "  done" : "  exit %d", m.status);
        else if (m.progress >= 0)
            std::snprintf(progress, sizeof progress, " [%3d%%]", m.progress);
        s += std::string(progress) + "  " + counters(m.ok, m.fail);
        if (m.running && !m.lastLine.empty()) s += "  " + m.lastLine;
        // Cut at a character boundary of the UTF-8 text.
        if (s.size() > width) {
            // The caller erases the view by moving up one row per member, so a line that wrapped
            // would leave remains on the screen. If a three-byte character starts at byte 78 and
            // width is 79, cut steps back from 79 to 78 and the whole character is dropped.
            size_t cut = width;
            while (cut > 0 && (uint8_t(s[cut]) & 0xC0) == 0x80)
                --cut;
            s.resize(cut);
        }
        lines.push_back(s);
    }
    return lines;
}

std::string gangLogLine(const std::string& path, const std::string& childLine)
{
    // A child run with --device writes its bus path first itself.
    const std::string head = path + ",";
    // The comma is part of the comparison, so path 1-2 does not match a line that starts with
    // 1-21. The newline is put back because the caller splits the child's log into lines without
    // it.
    if (childLine.compare(0, head.size(), head) == 0) return childLine + "\n";
    return head + childLine + "\n";
}
