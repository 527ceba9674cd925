// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-catalogue: compiles the readable chip lists into the catalogue
// file, prints a catalogue as text, checks one, and writes the register
// description files its devices name.
#include "catalogue_text.h"
#include "config_gen.h"
#include "self_check.h"

#include "common/le.h"

#include "catalogue/image_check.h"
#include "common/buffers.h"
#include "common/routines.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The result 2 marks a wrong command line; the commands themselves return 1 when their work fails
// and 0 when it succeeds.
int usage()
{
    std::fputs("usage: torva32-catalogue build OUT.dev LIST.tsv...\n"
               "       torva32-catalogue dump FILE.dev\n"
               "       torva32-catalogue check FILE.dev [--appdir DIR]\n"
               "       torva32-catalogue configs FILE.dev TEMPLATE_DIR OUT_DIR\n",
               stderr);
    return 2;
}

// On success the vector holds exactly the file's bytes. On failure the reason has already gone to
// stderr, so callers return 1 without printing anything more.
bool readImage(const std::string& path, std::vector<uint8_t>& image)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return false;
    }
    // Only sizes from 1 to deviceBuffSize go on to be loaded; the limit is tested before a buffer
    // of the file's size is allocated.
    if (size > deviceBuffSize || size == 0) {
        // Let the image check word it.
        image.clear();
        image.resize(size == 0 ? 0 : 1);
        const auto msg = checkCatalogueImage(image.data(), size_t(size));
        std::fprintf(stderr, "%s: %s\n", path.c_str(), msg.english.c_str());
        return false;
    }
    image.resize(size_t(size));
    // LoadFile gives the number of bytes read. A count that differs from the size measured above,
    // as when the file shrinks in between, is treated as unreadable.
    if (LoadFile(path.c_str(), image.data(), image.size()) != size) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return false;
    }
    return true;
}

// All lists are parsed into one shared input, in command-line order. The output is written only
// after parsing, building and checking have succeeded, so a mistake in any list leaves an existing
// OUT.dev as it was.
int build(const std::string& out, const std::vector<std::string>& lists)
{
    CatalogueBuildInput in;
    for (const auto& path : lists) {
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "%s: cannot read\n", path.c_str());
            return 1;
        }
        std::stringstream text;
        text << f.rdbuf();
        std::string error;
        // The path goes along with the text because the parser's message is printed as it stands,
        // with no file name added here.
        if (!parseCatalogueText(text.str(), path, in, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!buildCatalogueImage(in, image, error)) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    // The finished image passes the same check that dump and configs apply when they read one, so
    // a catalogue they would refuse is not written.
    const auto msg = checkCatalogueImage(image.data(), image.size());
    if (!msg.ok()) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), msg.english.c_str());
        return 1;
    }
    // SaveFile reports success as 0, unlike LoadFile, whose result is a byte count.
    if (SaveFile(out.c_str(), image.data(), image.size()) != 0) {
        std::fprintf(stderr, "%s: cannot write\n", out.c_str());
        return 1;
    }
    return 0;
}

int dump(const std::string& path)
{
    std::vector<uint8_t> image;
    if (!readImage(path, image)) return 1;
    const auto msg = checkCatalogueImage(image.data(), image.size());
    if (!msg.ok()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), msg.english.c_str());
        return 1;
    }
    const std::string text = dumpCatalogue(image.data(), image.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// There is no separate call of checkCatalogueImage here: selfCheckCatalogue runs it first and
// returns its message as the only failure. Findings go to stdout, and the exit code tells a clean
// run (0) from one with problems (1).
int check(const std::string& path, std::string appdir)
{
    namespace fs = std::filesystem;
    std::vector<uint8_t> image;
    if (!readImage(path, image)) return 1;
    if (appdir.empty()) {
        // Without --appdir the folder is derived from the catalogue's place:
        // /opt/app/device/chips.dev gives /opt/app. The path is made absolute first, so that a
        // bare chips.dev named from inside the device folder still has a parent to compare.
        const fs::path parent = fs::absolute(path).parent_path();
        if (parent.filename() == "device") appdir = parent.parent_path().string();
    }
    SelfCheckOptions opt;
    if (!appdir.empty()) {
        opt.configDir = appdir + "/Config";
        // A missing Core folder only turns the application image test off. Config is set without
        // such a test, so if it is absent, each device with registers and a file name is reported.
        if (fs::is_directory(appdir + "/Core")) opt.coreDir = appdir + "/Core";
    }
    const auto fails = selfCheckCatalogue(image.data(), image.size(), opt);
    for (const auto& f : fails)
        std::printf("%s\n", f.c_str());
    if (fails.empty())
        std::printf("%s: %u devices, every check passed%s\n", path.c_str(),
                    unsigned(get_le32(image.data() + 40)),
                    opt.configDir.empty() ? " (no application folder: files not checked)" : "");
    else
        std::printf("%s: %zu problems\n", path.c_str(), fails.size());
    return fails.empty() ? 0 : 1;
}

int configs(const std::string& path, const std::string& templates, const std::string& outDir)
{
    std::vector<uint8_t> image;
    if (!readImage(path, image)) return 1;
    const auto msg = checkCatalogueImage(image.data(), image.size());
    if (!msg.ok()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), msg.english.c_str());
        return 1;
    }
    std::map<std::string, std::string> files;
    std::string error;
    if (!generateConfigFiles(image.data(), image.size(), templates, files, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // This comes after generation, so a template error leaves the output folder untouched. A
    // folder that already exists is accepted.
    std::filesystem::create_directories(outDir);
    for (const auto& [name, text] : files) {
        const std::string out = outDir + "/" + name;
        // Files are handled in name order, and those before a refused one have already been
        // written when the command stops.
        if (text.size() > 131072) {
            std::fprintf(stderr, "%s: larger than the 128 KiB the program reads\n", out.c_str());
            return 1;
        }
        if (SaveFile(out.c_str(), text.data(), text.size()) != 0) {
            std::fprintf(stderr, "%s: cannot write\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string cmd = args[0];
    // The sizes count the command word too: build needs itself, the output and at least one list,
    // hence 3.
    if (cmd == "build" && args.size() >= 3) return build(args[1], {args.begin() + 2, args.end()});
    if (cmd == "dump" && args.size() == 2) return dump(args[1]);
    if (cmd == "check" && args.size() == 2) return check(args[1], {});
    if (cmd == "check" && args.size() == 4 && args[2] == "--appdir") return check(args[1], args[3]);
    if (cmd == "configs" && args.size() == 4) return configs(args[1], args[2], args[3]);
    return usage();
}
