// SPDX-License-Identifier: GPL-3.0-or-later
#include "combination/project_file.h"

#include "buffer/data_file_error.h"
#include "common/routines.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// Reads and writes a merging layout as lines of text, with one parser and one writer that share
// the same header, format words and number form. Loading reads the whole file and passes its text
// to the parser; saving builds the whole text and then replaces the file in one call. Both take
// the folder from the project file's own path, because the writer strips it from piece names and
// the parser joins it on again. The parser gives up at the first line it cannot take.
constexpr char header[] = "torva32-combination 1";

// A bare name gives "." and a file directly under the root gives "/", so the result is never empty
// and can be joined to a name. "/work/a/boot.combination" gives "/work/a".
std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// These words must stay the ones parseProject accepts, or a saved file would not open again.
const char* formatWord(PieceFormat f)
{
    switch (f) {
    case PieceFormat::Binary:
        return "bin";
    case PieceFormat::IntelHex:
        return "hex";
    case PieceFormat::Auto:
        break;
    }
    return "auto";
}

// Splits off the next word (separated by spaces or tabs); rest keeps what
// follows, its leading blanks removed.
std::string nextWord(std::string& rest)
{
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string::npos) {
        rest.clear();
        return {};
    }
    size_t b = rest.find_first_of(" \t", a);
    // With "all  auto boot.bin" the word is "all" and rest becomes "auto boot.bin".
    std::string word = rest.substr(a, b == std::string::npos ? std::string::npos : b - a);
    size_t c = b == std::string::npos ? std::string::npos : rest.find_first_not_of(" \t", b);
    // Only the blanks before the next word go. Blanks further on stay, which lets the file name,
    // the last field of a piece line, contain spaces.
    rest = c == std::string::npos ? std::string() : rest.substr(c);
    return word;
}

// Numbers in the file carry no blanks, so a line splits at its blanks.
std::string plainHex(uint64_t v)
{
    // addressText puts a blank between its groups, which would split the number into two words:
    // 0x8000 comes back as "0000 8000" and leaves here as "0x00008000".
    std::string t = addressText(v);
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return "0x" + t;
}

std::string plainSignedHex(int64_t v)
{
    // Subtracting as unsigned gives the magnitude even for the lowest int64_t, whose plain
    // negation would overflow.
    return v < 0 ? "-" + plainHex(uint64_t(0) - uint64_t(v)) : plainHex(uint64_t(v));
}

InfoLine lineError(size_t line, const std::string& en, const std::string& zh)
{
    std::string n = std::to_string(line);
    return {"line " + n + ": " + en, "第 " + n + " 行: " + zh, InfoColour::Red};
}
} // namespace

// Fills a local layout and copies it to out at the very end, so a refused text leaves the caller's
// layout as it was. Only the form of the values is checked here; a zero length or a range past the
// bound is the business of the layout plan.
bool parseProject(const std::string& text, const std::string& folder, Layout& out, InfoLine& error)
{
    Layout layout;
    std::istringstream in(text);
    std::string raw;
    size_t lineNo = 0;
    bool sawHeader = false, sawFill = false, sawSize = false;
    while (std::getline(in, raw)) {
        ++lineNo;
        // getline removes only the '\n'. In a file with CRLF line ends the '\r' would make the
        // header differ and would become part of each file name.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string rest = raw;
        std::string key = nextWord(rest);
        // '#' counts only at the start of the first word, so a file name may contain one.
        if (key.empty() || key[0] == '#') continue;
        if (!sawHeader) {
            // The whole line is compared, not just its first word, so the version number must
            // match too and extra blanks are refused.
            if (raw != header) {
                error = lineError(lineNo, "not a torva32-combination project file",
                                  "不是 torva32-combination 项目文件");
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (key == "fill") {
            auto v = parseHexNumber(rest);
            // The missing value is tested first, so *v is read only when there is one. A second
            // fill line is refused even if it repeats the same byte.
            if (!v || *v > 0xFF || sawFill) {
                error = lineError(lineNo, "the fill byte must be one hexadecimal byte, given once",
                                  "填充字节必须为一个十六进制字节, 且只能给出一次");
                return false;
            }
            layout.fill = uint8_t(*v);
            sawFill = true;
        } else if (key == "size") {
            auto v = parseHexNumber(rest);
            if (!v || sawSize) {
                error = lineError(lineNo, "the size must be a hexadecimal number, given once",
                                  "总大小必须为十六进制数, 且只能给出一次");
                return false;
            }
            layout.totalSize = *v;
            sawSize = true;
        } else if (key == "piece") {
            Piece p;
            // The three words are taken from left to right, each call shortening rest; what is
            // left afterwards is the file name.
            std::string offset = nextWord(rest), length = nextWord(rest), format = nextWord(rest);
            auto o = parseSignedHex(offset);
            std::optional<uint64_t> l;
            if (length != "all") l = parseHexNumber(length);
            bool formatOk = format == "auto" || format == "bin" || format == "hex";
            // l is unset both for "all" and for a length that does not parse, so the word itself
            // has to be looked at again to tell them apart.
            if (!o || (length != "all" && !l) || !formatOk || rest.empty()) {
                error = lineError(lineNo, "a piece is: piece OFFSET LENGTH|all auto|bin|hex FILE",
                                  "片段格式为: piece 偏移 长度|all auto|bin|hex 文件");
                return false;
            }
            p.offset = *o;
            p.length = l;
            p.format = format == "bin"   ? PieceFormat::Binary
                       : format == "hex" ? PieceFormat::IntelHex
                                         : PieceFormat::Auto;
            p.path = rest[0] == '/' ? rest : folder + "/" + rest;
            layout.pieces.push_back(p);
        } else {
            error = lineError(lineNo, "unknown setting '" + key + "'", "未知设置 '" + key + "'");
            return false;
        }
    }
    // Reached by an empty text or one with nothing but blank and comment lines, so there is no
    // line to name.
    if (!sawHeader) {
        error = {"Not a torva32-combination project file", "不是 torva32-combination 项目文件",
                 InfoColour::Red};
        return false;
    }
    out = layout;
    return true;
}

std::string projectText(const Layout& layout, const std::string& folder)
{
    // The closing slash keeps folder "/a/b" from matching a file in "/a/bc". The root already ends
    // in one.
    std::string prefix = folder == "/" ? "/" : folder + "/";
    std::ostringstream o;
    o << header << "\n";
    o << "fill " << decToHex1b(layout.fill, 2) << "\n";
    if (layout.totalSize) o << "size " << plainHex(*layout.totalSize) << "\n";
    for (const Piece& p : layout.pieces) {
        std::string file = p.path;
        // The size test leaves a path that equals the prefix alone, since stripping it would leave
        // no name.
        if (file.compare(0, prefix.size(), prefix) == 0 && file.size() > prefix.size())
            file = file.substr(prefix.size());
        // A relative name that starts with a blank would lose it when read.
        if (file.empty() || file[0] == ' ' || file[0] == '\t') file = "./" + file;
        // The order of the fields must be the one parseProject takes them in, with the file last.
        o << "piece " << plainSignedHex(p.offset) << " " << (p.length ? plainHex(*p.length) : "all") << " "
          << formatWord(p.format) << " " << file << "\n";
    }
    return o.str();
}

bool loadProject(const std::string& path, Layout& out, InfoLine& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = describe({DataFileFault::CannotOpen, 0, errno});
        return false;
    }
    std::ostringstream text;
    // An empty file puts nothing into text, and the parser then refuses it for its missing header.
    text << f.rdbuf();
    return parseProject(text.str(), folderOf(path), out, error);
}

bool saveProject(const std::string& path, const Layout& layout, InfoLine* error)
{
    std::string text = projectText(layout, folderOf(path));
    if (replaceFileAtomically(path, text.data(), text.size())) return true;
    if (error) *error = describe({DataFileFault::WriteError, 0, errno});
    return false;
}
