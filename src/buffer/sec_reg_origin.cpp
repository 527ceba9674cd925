// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/sec_reg_origin.h"

#include "buffer/user_buff.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
struct Origin {
    bool fileLoaded = false;
    size_t mainSize = 0; // where the area began at the load
    size_t fromFile = 0; // bytes at the area's start that the file reached
    std::vector<uint8_t> asLoaded;
};
Origin& origin()
{
    return Session::current().part<Origin>(SessionPart::bufferState);
}
} // namespace

void secRegOriginAfterLoad(uint32_t readerResult)
{
    Origin& o = origin();
    o.mainSize = mainAreaSize();
    const size_t area = secRegAreaSize();
    o.fromFile = readerResult > o.mainSize ? std::min<size_t>(readerResult - o.mainSize, area) : 0;
    o.asLoaded.assign(UserBuff + o.mainSize, UserBuff + o.mainSize + area);
    o.fileLoaded = true;
}

void secRegOriginForget()
{
    Origin& o = origin();
    o.fileLoaded = false;
    o.asLoaded.clear();
}

bool secRegHoldsForeignBytes()
{
    const Origin& o = origin();
    // A chip change forgets the file; sizes that differ are another chip.
    if (!o.fileLoaded || o.mainSize != mainAreaSize() || o.asLoaded.size() != secRegAreaSize()) return false;
    const uint8_t* area = UserBuff + o.mainSize;
    for (size_t i = 0; i < o.asLoaded.size(); ++i) {
        if (area[i] == erasedByte) continue;
        if (i >= o.fromFile || area[i] != o.asLoaded[i]) return true;
    }
    return false;
}

InfoLine secRegForeignLine()
{
    return {"Security registers: the buffer holds bytes that are not from the loaded file !",
            "安全寄存器: 缓冲区中的数据不是来自当前加载的文件 !", InfoColour::YellowGreen};
}
