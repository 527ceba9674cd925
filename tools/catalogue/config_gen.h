// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes the register description files (Config/*.cfg) for a catalogue from
// readable templates. A template X.tmpl gives the bit names of the family
// that X.cfg describes:
//
//   # comment
//   [W25X*]                            a glob over the device's match key;
//   SRP,TB,BP2,BP1,BP0,(R),WEL,BUSY    one line of eight names per register,
//   [W25Q*]                            bit 7 first
//   SRP,SEC,TB,BP2,BP1,BP0,WEL,BUSY
//   SUS,CMP,LB3,LB2,LB1,(R),QE,SRP1
//
// Every device naming X.cfg gets an entry under its match key with as many
// registers as its record counts, taken from the first section whose glob
// matches the key. Lines end with CR LF, as the reader of the files needs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Generated file contents by file name; false with a reason when a device
// has no template, no matching section, or too few register lines.
bool generateConfigFiles(const uint8_t* image, size_t size, const std::string& templateDir,
                         std::map<std::string, std::string>& files, std::string& error);
