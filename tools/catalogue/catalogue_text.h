// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readable form of the catalogue: one tab-separated line per device.
// The compiler reads it and the dumper writes it, in the same format, so a
// dumped catalogue compiles back to the same bytes.
//
//   manufacturer device type size id voltage config_regs secreg_size app config
//   id_cmd pins cfg_defaults ops start param_a param_b param_word
//
// type: SPI_NOR, SPI_NAND, I2C, MICROWIRE, MCU (or 1-5). size, secreg_size,
// start, param_word: bytes, decimal, 0x hex, or with a K/M/G suffix (x1024).
// id: 0x hex, first byte returned in bits 0-7. cfg_defaults: three hex
// bytes "00:02:60". ops: letters E erase, B blank check, P program, V verify,
// W write config, S security registers present; "-" for none. app and config:
// "-" for none. The text is UTF-8: manufacturer and device names are stored
// as GBK, and a character GBK cannot hold is refused. Lines starting with
// '#' are comments; the header line starts with "manufacturer". Settings of
// the catalogue header:
//   !option <name> <value>     soundEnabled, languageFlag, checkIdEnable, ...
//   !current <manufacturer> <device>
#include "catalogue/catalogue_writer.h"

#include <string>
#include <vector>

// Adds the devices and settings of one text to `in`. False with
// "name:line: reason" in error.
bool parseCatalogueText(const std::string& text, const std::string& sourceName, CatalogueBuildInput& in,
                        std::string& error);
// The text of a catalogue image that passed checkCatalogueImage.
std::string dumpCatalogue(const uint8_t* image, size_t size);

std::string chipTypeName(uint8_t type);
