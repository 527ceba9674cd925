// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/user_buff.h"

#include "buffer/sec_reg_origin.h"

#include "catalogue/records.h"
#include "common/gbk.h"
#include "common/wusb.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

uint64_t bufferBytesPastChip()
{
    const uint64_t limit = uint64_t(uint32_t(devi.chipSize)) + uint32_t(devi.secRegSize);
    return bufferFileEnd > limit ? bufferFileEnd - limit : 0;
}

void setObjfilePath(const std::string& pathUtf8)
{
    std::string narrow = sysTochar(pathUtf8);
    size_t n = 0;
    // GBK: a lead byte 0x81-0xFE starts a two-byte character.
    while (n < narrow.size()) {
        size_t step = (uint8_t(narrow[n]) >= 0x81 && uint8_t(narrow[n]) <= 0xFE) ? 2 : 1;
        if (n + step > sizeof(ObjfilePath) - 1 || n + step > narrow.size()) break;
        n += step;
    }
    std::memcpy(ObjfilePath, narrow.data(), n);
    ObjfilePath[n] = 0;
}

size_t mainAreaSize()
{
    return std::min<size_t>(uint32_t(devi.chipSize), UserBuffSize);
}

size_t secRegAreaSize()
{
    return std::min<size_t>(uint32_t(devi.secRegSize), UserBuffSize - mainAreaSize());
}

void fillErased(size_t offset, size_t len)
{
    if (offset >= UserBuffSize) return;
    len = std::min(len, UserBuffSize - offset);
    std::memset(UserBuff + offset, erasedByte, len);
}

void fillBufferForChip()
{
    secRegOriginForget();
    size_t len = mainAreaSize();
    if (wusb.clearBufferOnChipChange == 1 && wusb.secRegArea == 1) len += secRegAreaSize();
    fillErased(0, len);
    bufferFileEnd = bufferPartialReadEnd = 0;
}

size_t fillBufferForFileLoad()
{
    DevicebuffSize = uint32_t(devi.chipSize);
    size_t len = mainAreaSize();
    fillErased(0, len);
    bufferFileEnd = bufferPartialReadEnd = 0;
    return len;
}

void buffer_reset()
{
    secRegOriginForget();
    DevicebuffSize = 0;
    ObjfilePath[0] = 0;
    bufferFileEnd = bufferPartialReadEnd = 0;
    // MADV_DONTNEED on private anonymous pages gives them back and leaves
    // them reading as zero. The buffer is a page-aligned anonymous mapping;
    // memset is the fallback.
    if (::madvise(UserBuff, UserBuffSize, MADV_DONTNEED) != 0) std::memset(UserBuff, 0, UserBuffSize);
}
