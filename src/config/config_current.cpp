// SPDX-License-Identifier: GPL-3.0-or-later
// The register description of the current chip: the rules of config_file.cpp
// applied to config_buff / CfgFileLen and devi.
#include "catalogue/companion_files.h"
#include "catalogue/records.h"
#include "config/config_file.h"

#include <algorithm>

static_assert(companionBuffSize == configBuffSize);

namespace {
// Never more than the buffer holds, whatever CfgFileLen says.
uint32_t currentLength()
{
    return std::min<uint32_t>(CfgFileLen, configBuffSize);
}
} // namespace

uint32_t LoadConfigFile()
{
    CfgFileLen = loadCompanionFile(configFilePath(), config_buff);
    return CfgFileLen;
}

int32_t CfgDevNameLen()
{
    return CfgDevNameLen(devi.deviceName);
}
int32_t CfgDevNameLen2()
{
    return CfgDevNameLen2(devi.deviceName);
}

int32_t findCfgDevName(const char* deviceName, int32_t keyLen)
{
    return findCfgDevName(config_buff, currentLength(), deviceName, keyLen);
}

int32_t Find_Config_Byte_Long()
{
    return Find_Config_Byte_Long(config_buff, currentLength(), devi.deviceName);
}

uint8_t CfgOutData(int32_t entryPos)
{
    return CfgOutData(config_buff, currentLength(), entryPos, devi.configRegCount);
}

void Set_Config_Load()
{
    Set_Config_Load(config_buff, currentLength(), devi.deviceName, devi.configRegCount);
}

config_count_warning verify_current_config_byte_long()
{
    return verify_current_config_byte_long(config_buff, currentLength(), devi.deviceName);
}
