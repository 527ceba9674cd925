// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Configuration register description files and the bit-name tables built from
// them.
//
// A description file serves a chip family: one entry per chip name, each
// naming every bit of the chip's one to three status/configuration registers.
//
//   [W25Q64JV]                      entry name = match key of the chip
//   any text {                      "{" then CR LF
//   B07,B06,B05,B04,B03,B02,B01,B00 code line: 31 characters, CR LF
//   SRP,SEC,TB,BP2,BP1,BP0,WEL,BUSY name line: bit 7 first, CR LF
//   ...                             one code/name line pair per register
//   }
//
// Lines end with CR LF; the parser steps over the two bytes by count, so a
// file with bare LF line ends is refused as malformed. Every function here
// reads only inside the image it is given: a truncated entry is malformed,
// never a read past the end.
//
// Each operation comes in two forms: one over an explicit image and device
// name (the rule itself, testable alone), and the program's own form over
// config_buff / CfgFileLen / devi, which the main window calls.
#include "common/bilingual.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t configBuffSize = 131072; // capacity of config_buff
constexpr int configNameMax = 24;           // characters of one bit name
constexpr int configEntryNameMax = 29;      // "]" within 30 characters of "["
constexpr int configEntryCountWindow = 640; // characters the register count looks at

// Bit names exactly as the file spells them: cell 8*(r-1)+p holds register r,
// position p of its name line (position 0 is bit 7). One spare byte per cell
// keeps a terminator after a 24-character name.
#define bit_fun_name SESSION_ARRAY(char, [24][configNameMax + 1], bit_fun_name_)
// The three-character codes of the code lines, same indexing; kept, not read.
#define bit_name SESSION_ARRAY(char, [24][4], bit_name_)
// Display names of the bits of registers 1, 2, 3; cell k belongs to bit k.
#define str_list1 SESSION_ARRAY(char, [8][64], str_list1_)
#define str_list2 SESSION_ARRAY(char, [8][64], str_list2_)
#define str_list3 SESSION_ARRAY(char, [8][64], str_list3_)

// Clears the name tables of this file (bit_fun_name, bit_name, str_list1..3).
void config_reset();

// ---- match key -------------------------------------------------------------
// Key lengths of a device name (at most 32 bytes are read, never past its
// terminator). A: a space or "-" ends the key, a "[" ends it one character
// earlier. B: the same, but a space ends it only when another space follows.
int32_t CfgDevNameLen(const char* deviceName);
int32_t CfgDevNameLen2(const char* deviceName);

// ---- entry search ----------------------------------------------------------
// Position just before the first code line of the entry whose name equals the
// first keyLen characters of deviceName, or 0 when there is none.
int32_t findCfgDevName(const uint8_t* image, uint32_t len, const char* deviceName, int32_t keyLen);
// The key rule: key B first, then key A when they differ and B found nothing.
int32_t findCfgEntry(const uint8_t* image, uint32_t len, const char* deviceName);

// ---- register count --------------------------------------------------------
// Number of registers the chip's entry describes (commas and LFs up to the
// entry's "}", counted over at most 640 characters, 16 per register); 0 when
// there is no entry or no "}" within reach.
int32_t Find_Config_Byte_Long(const uint8_t* image, uint32_t len, const char* deviceName);

// ---- parse -----------------------------------------------------------------
// Parses regCount registers of the entry at entryPos (a findCfgDevName
// result) into bit_name and bit_fun_name. 1 on success, 0 when regCount is
// not 1..3 or the entry is malformed (a name line of more than eight names, a
// line not where it belongs, the image ending inside the entry).
uint8_t CfgOutData(const uint8_t* image, uint32_t len, int32_t entryPos, int regCount);

// ---- bit names -------------------------------------------------------------
// Long display name of a short bit name; any name not in the table unchanged.
std::string TransSTR(const char* shortName);
// Store the display name of the name at line position p (bit 7-p) of
// register 1, 2 or 3 into str_listN and wusb.regBitNamesN.
void list1text(int position, const char* name);
void list2text(int position, const char* name);
void list3text(int position, const char* name);
// Fills every name table and the Quad Enable fields of wusb for a chip of
// this name whose device record counts deviceRegCount registers.
void Set_Config_Load(const uint8_t* image, uint32_t len, const char* deviceName, int deviceRegCount);

// ---- count check -----------------------------------------------------------
// What the count check asks the window to show. The texts are UTF-8.
struct config_count_warning : Bilingual {
    bool show = false;
};
// Compares the entry's register count with wusb.configRegCount (skipped for
// chip types 0, 3, 4, 5). No entry: the not-found warning, the count stays.
// Another count: the length warning, and wusb.configRegCount takes the file's.
config_count_warning verify_current_config_byte_long(const uint8_t* image, uint32_t len,
                                                     const char* deviceName);

// ---- the program's own forms (config_buff, CfgFileLen, devi) --------------
// LoadConfigFile reads Config/<devi.configFileName> below work.appDir into
// config_buff and sets CfgFileLen to its length: 0 when the file is missing,
// empty, larger than the buffer or its name could leave the folder.
uint32_t LoadConfigFile();
int32_t CfgDevNameLen();
int32_t CfgDevNameLen2();
int32_t findCfgDevName(const char* deviceName, int32_t keyLen);
int32_t Find_Config_Byte_Long();
uint8_t CfgOutData(int32_t entryPos);
void Set_Config_Load();
config_count_warning verify_current_config_byte_long();
