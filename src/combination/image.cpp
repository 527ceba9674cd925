// SPDX-License-Identifier: GPL-3.0-or-later
#include "combination/image.h"

#include "buffer/buffer_sums.h"
#include "buffer/intel_hex.h"
#include "common/routines.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace {
// Assembles an image from several files, or takes a range out of one, and writes the result to
// disk. Both paths first inspect the files for their extents, then let the layout code plan, and
// only read bytes into the caller's buffer when the plan has no fault. The file is thus read again
// after it was inspected, and readPieceBytes reports a change it notices between the two. Failures
// travel as InfoLine texts in the problems list, and ok is set only after the last read has
// succeeded.
InfoLine readerLine(const DataFileError& why)
{
    return describe(why);
}

// Room for one HEX file at its own addresses: an anonymous mapping of the
// whole bound, of which only the pages a file's records touch become real,
// and those are given back after each file.
class HexScratch {
  public:
    ~HexScratch()
    {
        if (base_) ::munmap(base_, combinationBound);
    }
    // Maps on first use, so a job with only binary files never reserves the range. After a failed
    // mmap base_ stays null, the caller can report errno, and a later call tries again.
    uint8_t* get()
    {
        if (!base_) {
            void* p = ::mmap(nullptr, combinationBound, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        }
        return base_;
    }
    // Rounds outwards to whole pages: 0x1234 to 0x2001 becomes 0x1000 to 0x3000. The dropped pages
    // read as zero when next touched, so nothing in the range may still be needed.
    void release(uint64_t begin, uint64_t end)
    {
        constexpr uint64_t page = 4096;
        begin &= ~(page - 1);
        end = std::min<uint64_t>((end + page - 1) & ~(page - 1), combinationBound);
        if (base_ && end > begin) ::madvise(base_ + begin, end - begin, MADV_DONTNEED);
    }

  private:
    uint8_t* base_ = nullptr;
};

InfoLine changedLine()
{
    return {"The file changed while it was read", "读取期间文件被修改", InfoColour::Red};
}

// Copies the piece's own addresses [from, from + len) into dest; a HEX
// file's gaps take the fill byte.
bool readPieceBytes(const std::string& path, DataFileKind kind, const PieceExtent& extent, uint64_t from,
                    size_t len, uint8_t fill, uint8_t* dest, HexScratch& scratch, InfoLine& error)
{
    DataFileError why;
    if (kind == DataFileKind::Binary) {
        // A binary file's own addresses start at 0, so from is also the offset in the file.
        if (readBinaryRange(path, from, len, dest, &why)) return true;
        // A read error without an errno is reported as a changed file, because the range was
        // inside the file when it was inspected.
        error =
            why.fault == DataFileFault::ReadError && why.errnoValue == 0 ? changedLine() : readerLine(why);
        return false;
    }
    uint8_t* room = scratch.get();
    if (!room) {
        error = {std::string("Out of memory: ") + std::strerror(errno),
                 std::string("内存不足: ") + std::strerror(errno), InfoColour::Red};
        return false;
    }
    // The fill must come before the parse: records then overwrite it, and addresses without a
    // record keep the fill byte.
    std::memset(room + from, fill, len);
    // Everything lies below filledEnd, so the reader stores every record in
    // its one checking pass.
    uint64_t end = readIntelHexFile(path, room, combinationBound, combinationBound, &why);
    // The end must match the inspected one, or the plan no longer fits the file. dest is written
    // only after this check.
    bool ok = end != 0 && end == extent.start + extent.size;
    if (ok) std::memcpy(dest, room + from, len);
    if (end == 0)
        error = readerLine(why);
    else if (!ok)
        error = changedLine();
    // Runs on failure too, and covers both the filled range and the file's data, which can reach
    // further when only part of a piece is used.
    scratch.release(std::min(from, extent.start), std::max(end, from + len));
    return ok;
}
} // namespace

DataFileKind pieceKind(const std::string& path, PieceFormat format)
{
    if (format == PieceFormat::Binary) return DataFileKind::Binary;
    if (format == PieceFormat::IntelHex) return DataFileKind::IntelHex;
    // The 3 is the number of the "All files" filter, the same count that filterNumber uses.
    return readerForDialog(3, path);
}

PieceExtent inspectPiece(const std::string& path, PieceFormat format)
{
    PieceExtent e;
    DataFileError why;
    if (pieceKind(path, format) == DataFileKind::Binary) {
        e.size = binaryFileSize(path, &why);
        // A size of 0 marks failure, so an empty binary file is refused as well.
        e.ok = e.size != 0;
    } else {
        IntelHexSpan span = scanIntelHexFile(path, combinationBound, &why);
        e.ok = span.end != 0;
        e.start = span.start;
        e.size = span.end - span.start;
    }
    if (!e.ok) {
        // Clears any partial start and size; the error has to be set after this, or it would be
        // wiped.
        e = {};
        e.error = readerLine(why);
    }
    return e;
}

// Keeps one extent per piece in the same order, unreadable ones included, because the planning
// code matches the two lists by index.
std::vector<PieceExtent> inspectPieces(const Layout& layout)
{
    std::vector<PieceExtent> out;
    for (const Piece& p : layout.pieces)
        out.push_back(inspectPiece(p.path, p.format));
    return out;
}

BuildResult buildImage(const Layout& layout, uint8_t* dest, size_t capacity,
                       const std::function<void(size_t, size_t)>& progress)
{
    BuildResult r;
    r.extents = inspectPieces(layout);
    r.plan = planLayout(layout, r.extents);
    r.problems = planProblems(layout, r.extents, r.plan);
    // dest is still untouched at this point, so a layout with problems leaves the earlier contents
    // in place.
    if (!r.plan.canSave()) return r;
    if (r.plan.resultSize > capacity) {
        r.problems.push_back({"The result does not fit the buffer", "结果超出缓冲区", InfoColour::Red});
        return r;
    }
    // Filling the whole result first gives gaps and the tail up to a set total size the fill byte.
    // After the loop it would erase the pieces.
    std::memset(dest, layout.fill, size_t(r.plan.resultSize));
    HexScratch scratch;
    for (size_t i = 0; i < layout.pieces.size(); ++i) {
        const Piece& p = layout.pieces[i];
        const PlacedPiece& at = r.plan.pieces[i];
        InfoLine why;
        // sourceStart is the address in the file and begin the address in the result. HEX data
        // from 0x8000 with offset -0x8000 is read at 0x8000 and lands at dest[0].
        if (!readPieceBytes(p.path, pieceKind(p.path, p.format), r.extents[i], at.sourceStart,
                            size_t(at.end - at.begin), layout.fill, dest + at.begin, scratch, why)) {
            std::string n = std::to_string(i + 1);
            r.problems.push_back(
                {"Piece " + n + ": " + why.english, "片段 " + n + ": " + why.chinese, InfoColour::Red});
            // Stops at the first failing piece. dest then holds a partial image, so callers must
            // look at ok before using it.
            return r;
        }
        if (progress) progress(i + 1, layout.pieces.size());
    }
    r.ok = true;
    // The cast loses nothing, since a plan that can be saved stays within the 512 MiB bound.
    r.size = uint32_t(r.plan.resultSize);
    r.checksum = byteSum(dest, r.size);
    return r;
}

CutResult cutImage(const std::string& path, PieceFormat format, const CutRange& range, uint8_t fill,
                   uint8_t* dest, size_t capacity)
{
    CutResult r;
    r.extent = inspectPiece(path, format);
    if (!r.extent.ok) {
        r.problems.push_back(r.extent.error);
        return r;
    }
    r.plan = planCut(range, r.extent);
    if (r.plan.fault != CutFault::None) {
        r.problems.push_back(cutFaultLine(r.plan, r.extent));
        return r;
    }
    size_t len = size_t(r.plan.end - r.plan.begin);
    if (len > capacity) {
        r.problems.push_back({"The result does not fit the buffer", "结果超出缓冲区", InfoColour::Red});
        return r;
    }
    HexScratch scratch;
    InfoLine why;
    // The cut goes to the front of dest whatever its address: 0x8010 to 0x8020 fills dest[0] to
    // dest[15].
    if (!readPieceBytes(path, pieceKind(path, format), r.extent, r.plan.begin, len, fill, dest, scratch,
                        why)) {
        r.problems.push_back(why);
        return r;
    }
    r.ok = true;
    r.size = uint32_t(len);
    r.checksum = byteSum(dest, r.size);
    return r;
}

DataFileKind outputKind(const std::string& path, PieceFormat format)
{
    // Unlike pieceKind, Auto here goes by the name alone, as the output file need not exist yet.
    if (format == PieceFormat::Binary) return DataFileKind::Binary;
    if (format == PieceFormat::IntelHex) return DataFileKind::IntelHex;
    return lowerExtension(path) == ".hex" ? DataFileKind::IntelHex : DataFileKind::Binary;
}

bool saveImage(const std::string& path, DataFileKind kind, const uint8_t* data, uint32_t size,
               InfoLine* error)
{
    DataFileError why;
    bool ok;
    if (kind == DataFileKind::IntelHex) {
        // The count alone is not enough: for size 0 a returned 0 would match even after a failure,
        // so the fault is checked too.
        ok = writeIntelHexFile(path, data, size, &why) == size && why.fault == DataFileFault::None;
    } else {
        ok = replaceFileAtomically(path, data, size);
        // This saver returns only a bool, so errno is picked up at once, before another call can
        // change it.
        if (!ok) why = {DataFileFault::WriteError, 0, errno};
    }
    if (!ok && error) *error = describe(why);
    return ok;
}

InfoLine savedLine(const std::string& path, uint32_t size, uint32_t checksum)
{
    return {"Saved " + path + ": size " + sizeText(size) + ", checksum " + sumText(checksum),
            "已保存 " + path + ": 大小 " + sizeText(size) + ", 校验和 " + sumText(checksum),
            InfoColour::Green};
}
