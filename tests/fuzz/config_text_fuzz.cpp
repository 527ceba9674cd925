// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a register description file, looked up for a
// device name taken from the input. The parser must stay inside the text.
#include "config/config_file.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The first byte says how much of the input is the device name.
    size_t nameLen = std::min<size_t>(data[0] % 32, size - 1);
    char name[32] = {};
    std::memcpy(name, data + 1, nameLen);
    std::vector<uint8_t> text(data + 1 + nameLen, data + size); // exact size
    const uint32_t len = uint32_t(text.size());
    const uint8_t* t = text.empty() ? nullptr : text.data();
    static const uint8_t none = 0;
    if (!t) t = &none;
    int32_t count = Find_Config_Byte_Long(t, len, name);
    int32_t pos = findCfgEntry(t, len, name);
    (void)findCfgDevName(t, len, name, CfgDevNameLen(name));
    for (int regs = 1; regs <= 3; ++regs)
        if (pos > 0) (void)CfgOutData(t, len, pos, regs);
    Set_Config_Load(t, len, name, count > 0 && count <= 3 ? count : 1);
    (void)verify_current_config_byte_long(t, len, name);
    return 0;
}
