// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-mkfirmware: makes the programmer images of the application folder.
//
//   torva32-mkfirmware --out DIR [--version N]
//       DIR/Main.core and one application image per chip family
//   torva32-mkfirmware --core --output FILE [--version N]
//   torva32-mkfirmware --app NAME --output FILE [--version N]
//       one image, e.g. a newer core for testing the core update
#include "engine/firmware_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: torva32-mkfirmware --out DIR [--version N]\n"
                         "       torva32-mkfirmware --core --output FILE [--version N]\n"
                         "       torva32-mkfirmware --app NAME --output FILE [--version N]\n");
    return 2;
}

// The data goes to a temporary file beside the target and is then renamed, so a failed write does
// not leave a partial image under the final name. The temporary file is removed on either failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    const std::string tmp = path + ".tmp";
    {
        // The enclosing block ends the stream's life, and so closes the file, before the rename
        // below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out) {
            std::fprintf(stderr, "torva32-mkfirmware: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "torva32-mkfirmware: cannot rename %s\n", tmp.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// An empty image means that make_firmware_image refused the name or version; nothing is written
// then.
bool makeOne(char kind, const std::string& name, int version, const std::string& path)
{
    const std::vector<uint8_t> img = make_firmware_image(kind, name, version);
    if (img.empty()) {
        std::fprintf(stderr, "torva32-mkfirmware: cannot make an image named '%s' with version %d\n",
                     name.c_str(), version);
        return false;
    }
    return writeFile(path, img);
}

} // namespace

int main(int argc, char** argv)
{
    std::string outDir, output, appName;
    bool core = false;
    int version = firmwareDefaultVersion;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value matches no branch below and ends in the usage
        // text.
        const bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue) {
            outDir = argv[++i];
        } else if (a == "--output" && hasValue) {
            output = argv[++i];
        } else if (a == "--app" && hasValue) {
            appName = argv[++i];
        } else if (a == "--core") {
            core = true;
        } else if (a == "--version" && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // Refuses an empty argument, trailing characters as in "12x", and values out of range.
            // A number too large for long is clamped by strtol to its limit and so fails the test
            // against 999.
            if (!*argv[i] || *end || v < 0 || v > 999) {
                std::fprintf(stderr, "torva32-mkfirmware: version must be 0 to 999\n");
                return 2;
            }
            version = int(v);
        } else {
            return usage();
        }
    }

    if (!outDir.empty()) {
        // --out makes the whole set under fixed names, so options that choose a single image
        // contradict it.
        if (core || !appName.empty() || !output.empty()) return usage();
        bool ok = makeOne(firmwareKindCore, mainCoreName, version, outDir + "/Main.core");
        // makeOne stands before && ok, so the remaining families are still made after one fails,
        // while ok stays false.
        for (const char* family : firmwareFamilyNames)
            ok = makeOne(firmwareKindApp, family, version, outDir + "/" + family) && ok;
        return ok ? 0 : 1;
    }
    // The comparison is true when both --core and --app are given (true == true) or neither is
    // (false == false); exactly one must choose the image.
    if (output.empty() || core == !appName.empty()) return usage();
    return makeOne(core ? firmwareKindCore : firmwareKindApp, core ? mainCoreName : appName, version, output)
               ? 0
               : 1;
}
