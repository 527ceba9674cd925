// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_gen.h"

#include "catalogue/records.h"
#include "config/config_file.h"

#include <cstring>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// Builds the text of the register description files named by the devices of a catalogue image. For
// each device that has such a file and at least one register, it loads the file's template once,
// shortens the device name to a match key and takes the first template section whose glob fits
// that key. The entry then pairs a line of bit codes with a line of bit names for each register.
// Texts collect in a map by file name, and the first error ends the run with the earlier texts
// still in the map.
struct Section {
    std::string glob;
    std::vector<std::string> registers;
};
// The title comes from the first comment line. The sections keep their order in the file, which
// decides which glob wins.
struct Template {
    std::string title;
    std::vector<Section> sections;
};

bool readTemplate(const std::string& path, Template& t, std::string& error)
{
    std::ifstream f(path);
    if (!f) {
        error = "cannot read template " + path;
        return false;
    }
    std::string line;
    int no = 0;
    while (std::getline(f, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (t.title.empty()) t.title = line.substr(line.find_first_not_of("# "));
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // The glob is the text between the brackets; the register lines that follow belong to
            // it until the next one.
            t.sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const auto where = path + ":" + std::to_string(no) + ": ";
        if (t.sections.empty()) {
            error = where + "register line before the first [glob]";
            return false;
        }
        int commas = 0;
        size_t start = 0;
        // Runs one step past the end, so the last name, which has no comma after it, gets the same
        // length check.
        for (size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ',') {
                if (i - start == 0 || i - start > size_t(configNameMax)) {
                    error = where + "bit names must be 1 to 24 characters";
                    return false;
                }
                start = i + 1;
                // Counts real commas only, not the end of the line, so eight names give 7.
                commas += i < line.size();
            }
        }
        if (commas != 7 || line.find_first_of("[]{}\t") != std::string::npos) {
            error = where + "a register line holds eight names separated by commas, no brackets or braces";
            return false;
        }
        // Three registers of eight bits fill the 24-bit status word that the code lines number.
        if (t.sections.back().registers.size() == 3) {
            error = where + "more than three registers";
            return false;
        }
        t.sections.back().registers.push_back(line);
    }
    return true;
}

// Code line of register r (1-3): the bit numbers of a 24-bit status word.
std::string codeLine(int r)
{
    std::string out;
    // Counts down because the names start with bit 7: register 1 gives S07 to S00, register 2
    // gives S15 to S08 and register 3 gives S23 to S16.
    for (int bit = 8 * r - 1; bit >= 8 * (r - 1); --bit) {
        char code[8];
        std::snprintf(code, sizeof code, "S%02d", bit);
        out += code;
        if (bit != 8 * (r - 1)) out += ',';
    }
    return out;
}
} // namespace

bool generateConfigFiles(const uint8_t* image, size_t size, const std::string& templateDir,
                         std::map<std::string, std::string>& files, std::string& error)
{
    if (size < sizeof(fhead_def)) {
        error = "not a catalogue";
        return false;
    }
    fhead_def h;
    std::memcpy(&h, image, sizeof h);
    std::map<std::string, Template> templates;
    std::map<std::string, std::map<std::string, int>> keysDone; // file -> key -> register count
    for (uint32_t j = 0; j < h.deviceCount; ++j) {
        device_def d;
        std::memcpy(&d, image + catalogueDeviceTableOffset + size_t(j) * sizeof d, sizeof d);
        const std::string cfg(d.configFileName, strnlen(d.configFileName, sizeof d.configFileName));
        if (cfg.empty() || d.configRegCount == 0) continue;
        const std::string name(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName));
        // The minimum of five characters refuses a bare ".cfg", which would leave an empty
        // template name.
        if (cfg.size() < 5 || cfg.compare(cfg.size() - 4, 4, ".cfg") != 0) {
            error = name + ": configuration file " + cfg + " does not end in .cfg";
            return false;
        }
        auto t = templates.find(cfg);
        if (t == templates.end()) {
            Template tmpl;
            if (!readTemplate(templateDir + "/" + cfg.substr(0, cfg.size() - 4) + ".tmpl", tmpl, error))
                return false;
            t = templates.emplace(cfg, std::move(tmpl)).first;
            // Written only when the template is first loaded, so the heading appears once and the
            // entries are appended behind it.
            files[cfg] = "; " + cfg + ": " + (t->second.title.empty() ? "register bits" : t->second.title) +
                         "\r\n; One entry per chip; first line of names is bit 7.\r\n\r\n";
        }
        // The entry carries key A, which the reader tries last; a device whose
        // longer key B has an entry of its own finds that one first.
        const int32_t keyLen = CfgDevNameLen(d.deviceName);
        // Must come before the cast to size_t below, which would turn a negative length into a
        // huge one.
        if (keyLen <= 0 || keyLen > configEntryNameMax) {
            error = name + ": no usable match key";
            return false;
        }
        const std::string key = name.substr(0, size_t(keyLen));
        auto& done = keysDone[cfg];
        // Devices can share a key, and one entry then serves them all. That works only with equal
        // register counts, so a different count is an error and not a second entry.
        if (auto k = done.find(key); k != done.end()) {
            if (k->second != d.configRegCount) {
                error = name + ": key " + key + " already has an entry with " + std::to_string(k->second) +
                        " registers in " + cfg;
                return false;
            }
            continue;
        }
        const Section* s = nullptr;
        // The first match wins, so a general glob such as "*" belongs after the specific ones.
        for (const auto& sec : t->second.sections)
            if (fnmatch(sec.glob.c_str(), key.c_str(), 0) == 0) {
                s = &sec;
                break;
            }
        // A section may describe more registers than the device has; only the first ones are used.
        // As a template section holds at most three, this also keeps codeLine within S23.
        if (!s || s->registers.size() < d.configRegCount) {
            error = name + ": no section of " + cfg.substr(0, cfg.size() - 4) + ".tmpl with " +
                    std::to_string(d.configRegCount) + " registers matches " + key;
            return false;
        }
        std::string entry = "[" + key + "]\r\n{\r\n";
        for (int r = 1; r <= d.configRegCount; ++r)
            entry += codeLine(r) + "\r\n" + s->registers[size_t(r - 1)] + "\r\n";
        entry += "}\r\n\r\n";
        files[cfg] += entry;
        done[key] = d.configRegCount;
    }
    return true;
}
