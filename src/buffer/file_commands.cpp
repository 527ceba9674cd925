// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/file_commands.h"

#include "buffer/buffer_sums.h"
#include "buffer/data_files.h"
#include "buffer/intel_hex.h"
#include "buffer/recent_files.h"
#include "buffer/sec_reg_origin.h"
#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/records.h"
#include "common/wusb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
InfoLine loadFailLine()
{
    return {"loadFile = fail !", "加载文件 = 失败 !", InfoColour::Red};
}

InfoLine oversizeLine()
{
    return {"The file exceeds the chip storage space !", "文件超出芯片储存空间!", InfoColour::Red};
}

InfoLine hexReadAsBinaryLine()
{
    return {
        "The file looks like Intel HEX but was read as binary (choose the Intel Hex filter to convert it) !",
        "文件像是Intel HEX格式, 却按二进制读入 (请选择Intel Hex过滤器转换) !", InfoColour::YellowGreen};
}

// Only a file that is really gone leaves the list; one that cannot be
// reached now (a folder without search permission) fails to load with its
// reason and stays listed.
bool vanished(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Steps shared by both loaders: fill, read, report failure. Returns the
// reader's result.
uint32_t readInto(const std::string& path, DataFileKind kind, FileLoadOutcome& out)
{
    size_t filled = fillBufferForFileLoad();
    DataFileError why;
    uint32_t size =
        kind == DataFileKind::IntelHex ? IntelHexOpen(path, filled, &why) : IntelBinOpen(path, &why);
    out.attempted = true;
    out.hex = kind == DataFileKind::IntelHex;
    if (size == 0) {
        secRegOriginForget();
        // Nothing read and no fault named: the file gave no end address.
        if (why.fault == DataFileFault::None) why.fault = DataFileFault::HexNoData;
        out.fault = why;
        out.lines.push_back(loadFailLine());
        out.lines.push_back(describe(why));
        return 0;
    }
    secRegOriginAfterLoad(size);
    bufferFileEnd = size;
    // The filter or the extension chose the raw reader for what reads like
    // Intel HEX text: the buffer now holds the text's characters.
    if (kind == DataFileKind::Binary && IsHexFile(path)) out.lines.push_back(hexReadAsBinaryLine());
    out.loaded = true;
    out.size = size;
    out.dataFileText = path;
    return size;
}

bool oversize(uint32_t size)
{
    return uint64_t(size) > uint64_t(uint32_t(devi.chipSize)) + uint32_t(devi.secRegSize);
}
} // namespace

bool pastChipLine(InfoLine& line)
{
    const uint64_t past = bufferBytesPastChip();
    if (past == 0) return false;
    const uint32_t limit = uint32_t(uint64_t(uint32_t(devi.chipSize)) + uint32_t(devi.secRegSize));
    const std::string n = std::to_string(past);
    line = {n + " bytes of the file lie past the chip end 0x" + sizeText(limit) + " and are not written !",
            "文件有 " + n + " 字节超出芯片末尾 0x" + sizeText(limit) + ", 不会写入 !", InfoColour::Red};
    return true;
}

FileLoadOutcome partialReadOutcome()
{
    FileLoadOutcome out;
    const uint32_t end = bufferPartialReadEnd;
    if (end == 0) return out;
    out.attempted = true;
    out.dataFileText = std::string();
    out.lines.push_back({"The buffer holds the chip's data up to 0x" + sizeText(end) +
                             " only (the read failed there), not the file !",
                         "缓冲区只含芯片 0x" + sizeText(end) + " 之前的数据 (读取在此失败), 不是文件 !",
                         InfoColour::Red});
    out.bufferSumText = userDataCheckSum();
    out.fileSumText = sumText(fileSum(end));
    return out;
}

FileLoadOutcome loadFileFromDialog(const std::string& path, int filterIndex, RecentFiles& recent)
{
    if (path.empty()) return {};
    setObjfilePath(path);
    // Listed before reading: a path that then fails stays in the list.
    recent.SaveToHistoryFile(path);
    FileLoadOutcome out = loadDataFile(path, filterIndex);
    out.recentChanged = true;
    return out;
}

FileLoadOutcome loadDataFile(const std::string& path, int filterIndex)
{
    FileLoadOutcome out;
    DataFileKind kind = readerForDialog(filterIndex, path);
    uint32_t size = readInto(path, kind, out);
    if (size == 0) return out;
    if (kind == DataFileKind::Binary)
        out.lines.push_back({"load File Size= 0x" + sizeText(size), "加载文件大小= 0x" + sizeText(size)});
    else
        out.lines.push_back({"loadFile Size = 0x" + sizeText(size), "加载Hex文件大小= 0x" + sizeText(size)});
    if (oversize(size)) out.lines.push_back(oversizeLine());
    // The buffer does not change between the two checksum passes of the
    // window, so one pass gives both.
    out.bufferSumText = userDataCheckSum();
    setProgramEndAfterDialogLoad(size);
    out.fileSumText = sumText(fileSum(size));
    return out;
}

FileLoadOutcome loadFileFromRecent(const std::string& path, RecentFiles& recent)
{
    FileLoadOutcome out;
    if (!path.empty() && vanished(path)) {
        out.box = {Bilingual::same("文件不存在，已从历史记录中移除。"), Bilingual::same("提示"), 1};
        recent.RemoveRecentFile(path);
        out.recentChanged = true;
        return out;
    }
    if (path.empty()) return out;
    setObjfilePath(path);
    uint32_t size = readInto(path, readerForRecent(path), out);
    if (size == 0) return out;
    out.lines.push_back({"load File Size = 0x" + sizeText(size), "加载文件大小 = 0x" + sizeText(size)});
    if (oversize(size)) out.lines.push_back(oversizeLine());
    out.bufferSumText = userDataCheckSum();
    CalculateSmartEnd();
    out.fileSumText = sumText(fileSum(size));
    out.box = {{"LoadFile: " + path, "加载文件: " + path}, {}, 3};
    return out;
}

uint32_t saveLength()
{
    uint64_t len = uint32_t(devi.chipSize);
    if (wusb.secRegArea != 0) len += uint32_t(wusb.secRegSize);
    return uint32_t(std::min<uint64_t>(len, UserBuffSize));
}

InfoLine saveSizeLine(bool hex, uint32_t length)
{
    return {(hex ? "Savefile size= " : "Save file size= ") + sizeText(length),
            "保存文件大小= " + sizeText(length)};
}

FileSaveOutcome saveFileFromDialog(const std::string& name, int filterIndex)
{
    FileSaveOutcome out;
    if (name.empty()) return out;
    out.attempted = true;
    out.path = FileNameAutoAddBinHex(saveKindForFilter(filterIndex), name);
    uint32_t len = saveLength();
    DataFileError why;
    if (filterIndex == 2) {
        uint32_t written = IntelHexSave(out.path, len, &why);
        out.saved = why.fault == DataFileFault::None;
        out.length = out.saved ? written : 0;
        InfoLine size = saveSizeLine(true, out.length);
        if (!out.saved) size.colour = InfoColour::Red;
        out.lines.push_back(size);
    } else {
        out.saved = IntelBinSave(out.path, len, &why) == 0;
        if (out.saved) {
            out.length = len;
            out.lines.push_back(saveSizeLine(false, len));
        } else {
            out.lines.push_back({"Save file = fail !", "保存文件 = 失败 !", InfoColour::Red});
        }
    }
    if (!out.saved) out.lines.push_back(describe(why));
    return out;
}

std::string fileMergingToolPath()
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        std::string exe(self, size_t(n));
        size_t slash = exe.find_last_of('/');
        if (slash != std::string::npos) dir = exe.substr(0, slash);
    }
    // Beside the executable first; then the application directory, where the
    // build puts it when the program runs from the build tree; then the
    // installed name in the executable's own folder.
    std::string candidates[] = {dir + "/Tools/combination",
                                work.appDir[0] ? std::string(work.appDir) + "/Tools/combination"
                                               : std::string(),
                                dir + "/torva32-combination"};
    for (const std::string& c : candidates)
        if (!c.empty() && ::access(c.c_str(), X_OK) == 0) return c;
    return candidates[0];
}
