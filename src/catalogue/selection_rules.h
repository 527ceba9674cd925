// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the device selection dialog, on the scratch choice sfhead /
// smanuf / sdevi: picks by name, the type filter lists, the name search and
// the manufacturer logo lookup. The dialog only shows their results.
//
// Names handed in are UTF-8 window text; names handed out are the record's
// narrow (GBK) bytes.
#include <cstdint>
#include <string>
#include <vector>

// Pick manufacturer by name: the first record whose terminated name is
// exactly the name's first n bytes (n = its characters, at most 24) becomes
// smanuf, with its first device as sdevi. 0 found, 1 not (nothing changes).
uint32_t find_manuf_index_addr(const std::string& name);
// Pick device by name within smanuf's devices (n at most 31). 0 / 1.
uint32_t find_device_index_addr(const std::string& name);

// Type filter. type 0 = all, else device_def::chipType.
// Manufacturers in catalogue order that have a device of the type (all of
// them for type 0).
std::vector<std::string> manufNamesOfType(int type);
// Devices of smanuf of the type (all for type 0), in catalogue order.
std::vector<std::string> deviceNamesOfType(int type);

// The manufacturer click in type mode: picks the manufacturer by name and
// returns its devices of the type; the first of them becomes sdevi, so the
// highlighted device is the one OK commits. 1 (nothing changes) when the name
// is not found.
uint32_t pickManufOfType(const std::string& name, int type, std::vector<std::string>& devices);

// The search pattern of a search text: upper-cased (a-z), narrow, its first
// 24 bytes; n = the text's characters.
struct SearchPattern {
    std::string bytes;
    int32_t n = 0;
};
SearchPattern searchPatternOf(const std::string& text);

// The search pass: for each manufacturer from the image's table, in catalogue
// order, its first matching device. Picks the first listed manufacturer.
struct SearchHit {
    std::string manufName;
    std::string deviceName;
};
std::vector<SearchHit> searchFirstMatches(const std::string& text);
// Every device of smanuf that matches, in catalogue order; when there is one,
// the first becomes sdevi.
std::vector<std::string> searchManufMatches(const std::string& text);

// Manufacturer logo: index of the first entry of the fixed table whose name
// equals the given one exactly (case-sensitive), or -1 (no logo).
int manufLogoIndex(const std::string& name);
// Picture key of a table entry ("GD128.ico"), "Not_128.ico" for -1.
std::string manufLogoKey(int index);
// Name of a table entry ("" for -1).
std::string manufLogoName(int index);
constexpr int manufLogoCount = 107;

// The ID-mismatch "Save": the chip's ID becomes the current device's catalogue
// ID (devi, wusb.chipIdLow/High, the record in the image) and the catalogue is
// written. False when the current device's offset lies outside the image.
bool store_read_id(uint32_t chipId);
