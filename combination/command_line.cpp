// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include "combination/image.h"
#include "combination/project_file.h"
#include "common/buffers.h"

#include <optional>
#include <ostream>

namespace {
// Runs one merge or one cut from an argument list and saves the result. parseOptions first sorts
// the arguments into Options and refuses combinations that don't go together.
// runCombinationCommand then either cuts a range out of the single input or builds a layout from
// the project file and the pieces. Both ways leave the image in the shared UserBuff, and save
// writes it from there with the size and checksum of that result, so nothing else may use the
// buffer in between. Refusals return 2 before save is reached, and a failed write returns 1.
struct Options {
    std::optional<uint8_t> fill;
    std::optional<uint64_t> size;
    std::string project;
    std::optional<CutRange> cut;
    PieceFormat outputFormat = PieceFormat::Auto;
    std::string output;
    std::vector<std::string> inputs;
    bool help = false;
};

// FILE@OFFSET[:LENGTH], split at the last '@' so a name may hold one.
bool parsePiece(const std::string& pieceText, Piece& out, std::string& error)
{
    size_t at = pieceText.find_last_of('@');
    if (at == std::string::npos || at == 0) {
        error = "a piece is FILE@OFFSET[:LENGTH]: " + pieceText;
        return false;
    }
    out.path = pieceText.substr(0, at);
    std::string where = pieceText.substr(at + 1);
    // The colon is looked for only after the '@', so one inside the path does no harm. Without a
    // colon, substr takes the whole rest as the offset and the length stays unset.
    size_t colon = where.find(':');
    auto offset = parseSignedHex(where.substr(0, colon));
    if (!offset) {
        error = "bad offset in " + pieceText;
        return false;
    }
    out.offset = *offset;
    if (colon != std::string::npos) {
        auto len = parseHexNumber(where.substr(colon + 1));
        if (!len) {
            error = "bad length in " + pieceText;
            return false;
        }
        out.length = *len;
    }
    return true;
}

// START:LENGTH, START..END (END exclusive) or START: (to the end of the data).
bool parseCut(const std::string& text, CutRange& out, std::string& error)
{
    size_t dots = text.find("..");
    size_t colon = text.find(':');
    // ".." is tried before ':'. "100..200" gives start 0x100 and end 0x200; with neither separator
    // the whole text is parsed as the start, and the test below still refuses it.
    std::string start = text.substr(0, dots != std::string::npos ? dots : colon);
    auto s = parseHexNumber(start);
    bool ok = s.has_value() && (dots != std::string::npos || colon != std::string::npos);
    if (ok) {
        out.start = *s;
        if (dots != std::string::npos) {
            auto e = parseHexNumber(text.substr(dots + 2));
            ok = e.has_value();
            if (ok) out.end = *e;
        } else if (colon + 1 < text.size()) {
            // "100:" skips this branch and leaves both end and length unset, which is how the open
            // range is passed on.
            auto l = parseHexNumber(text.substr(colon + 1));
            ok = l.has_value();
            if (ok) out.length = *l;
        }
    }
    if (!ok) error = "--cut takes START:LENGTH, START..END or START: (hexadecimal): " + text;
    return ok;
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as it stands, even one that begins with '-', and moves i on so
        // that the loop doesn't read it again as an option.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--fill") {
            if (!value(v)) return false;
            auto f = parseHexNumber(v);
            // The limit is checked before the narrowing to a byte: "100" is 256 and is refused
            // instead of becoming 00.
            if (!f || *f > 0xFF) {
                error = "--fill takes one hexadecimal byte: " + v;
                return false;
            }
            o.fill = uint8_t(*f);
        } else if (a == "--size") {
            if (!value(v)) return false;
            // An unreadable number leaves the optional empty, so the same field serves as result
            // and error flag. A size of 0 still counts as given.
            o.size = parseHexNumber(v);
            if (!o.size) {
                error = "--size takes a hexadecimal size: " + v;
                return false;
            }
        } else if (a == "--project") {
            if (!value(o.project)) return false;
        } else if (a == "--cut") {
            if (!value(v)) return false;
            // A fresh range for each --cut, so a repeated option replaces the earlier one whole
            // and no end or length is left over from it.
            CutRange c;
            if (!parseCut(v, c, error)) return false;
            o.cut = c;
        } else if (a == "--format") {
            if (!value(v)) return false;
            if (v == "bin")
                o.outputFormat = PieceFormat::Binary;
            else if (v == "hex")
                o.outputFormat = PieceFormat::IntelHex;
            else {
                error = "--format takes bin or hex: " + v;
                return false;
            }
        } else if (a == "-o" || a == "--output") {
            if (!value(o.output)) return false;
        } else if (a.size() > 1 && a[0] == '-' && a.find('@') == std::string::npos) {
            // A lone "-" and a dashed argument holding an '@' don't come here: they count as
            // inputs, so a piece such as -x.bin@0 can be named.
            error = "unknown option " + a;
            return false;
        } else {
            // Kept unsplit, because its meaning depends on the mode: a merge splits it with
            // parsePiece later, while --cut takes all of it as a file name.
            o.inputs.push_back(a);
        }
    }
    // Help needs no output file or inputs, so it leaves before those checks. A bad option anywhere
    // in the line has already failed in the loop.
    if (o.help) return true;
    if (o.output.empty()) {
        error = "no output file (-o FILE)";
        return false;
    }
    if (o.cut) {
        // o.size is tested for presence, not value, so even "--size 0" is refused beside --cut.
        if (o.inputs.size() != 1 || !o.project.empty() || o.size) {
            error = "--cut takes one input file, and neither --project nor --size";
            return false;
        }
    } else if (o.inputs.empty() && o.project.empty()) {
        error = "no pieces: give FILE@OFFSET arguments or --project FILE";
        return false;
    }
    return true;
}

void printLines(std::ostream& err, const InfoLines& lines)
{
    for (const InfoLine& l : lines)
        err << "torva32-combination: " << l.english << "\n";
}

int save(const std::string& path, PieceFormat format, uint32_t size, uint32_t checksum, std::ostream& out,
         std::ostream& err)
{
    // The format given may still be Auto; outputKind settles it with the help of the path.
    InfoLine why;
    if (!saveImage(path, outputKind(path, format), UserBuff, size, &why)) {
        err << "torva32-combination: " << path << ": " << why.english << "\n";
        return 1;
    }
    out << savedLine(path, size, checksum).english << "\n";
    return 0;
}
} // namespace

std::string combinationUsage()
{
    // This text is written by hand and not derived from parseOptions, so a changed option must be
    // changed in both places.
    return "usage: torva32-combination                 (the window)\n"
           "       torva32-combination [--fill XX] [--size N] [--project FILE] FILE@OFFSET[:LENGTH]...\n"
           "                           -o OUT [--format bin|hex]\n"
           "       torva32-combination --cut START:LENGTH|START..END|START: [--fill XX] IN -o OUT\n"
           "                           [--format bin|hex]\n"
           "       torva32-combination -V|--version | -h|--help\n"
           "Numbers are hexadecimal ('0001 0000', 10000 or 0x10000). A piece's offset is added to its\n"
           "own addresses: a binary file starts at 0, an Intel HEX file at its lowest data address;\n"
           "a negative offset moves a HEX file down. Gaps take the fill byte (FF unless given). An\n"
           "output name ending .hex is written as Intel HEX, any other as binary, unless --format\n"
           "says. Exit status: 0 saved, 1 not written, 2 refused (overlaps, ranges past the size or\n"
           "512 MiB, unreadable files, a bad command line).\n";
}

int runCombinationCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options o;
    std::string error;
    if (!parseOptions(args, o, error)) {
        err << "torva32-combination: " << error << "\n" << combinationUsage();
        return 2;
    }
    if (o.help) {
        out << combinationUsage();
        return 0;
    }
    if (o.cut) {
        // parseOptions has made sure of exactly one input, so inputs[0] exists here.
        CutResult r =
            cutImage(o.inputs[0], PieceFormat::Auto, *o.cut, o.fill.value_or(0xFF), UserBuff, UserBuffSize);
        if (!r.ok) {
            err << "torva32-combination: " << o.inputs[0] << ":\n";
            printLines(err, r.problems);
            return 2;
        }
        return save(o.output, o.outputFormat, r.size, r.checksum, out, err);
    }
    Layout layout;
    if (!o.project.empty()) {
        InfoLine why;
        if (!loadProject(o.project, layout, why)) {
            err << "torva32-combination: " << o.project << ": " << why.english << "\n";
            return 2;
        }
    }
    // Pieces from the command line are added after those of the project, so both can be used in
    // one run.
    for (const std::string& pieceText : o.inputs) {
        Piece p;
        if (!parsePiece(pieceText, p, error)) {
            err << "torva32-combination: " << error << "\n";
            return 2;
        }
        layout.pieces.push_back(p);
    }
    // Set after loadProject so that the command line wins over the project. Options not given
    // leave the layout's own values in place.
    if (o.fill) layout.fill = *o.fill;
    if (o.size) layout.totalSize = *o.size;
    BuildResult r = buildImage(layout, UserBuff, UserBuffSize);
    if (!r.ok) {
        printLines(err, r.problems);
        return 2;
    }
    return save(o.output, o.outputFormat, r.size, r.checksum, out, err);
}
