// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as the company page, the download page and a
// manifest. The scanners must stay inside the page, keep their bounds and
// terminate every stored text; no bytes pass as a signed manifest.
#include "engine/web_update.h"

#include <cstdlib>
#include <cstring>

namespace {
void checkScan(const mainpage_def& m)
{
    if (m.entryCount > webEntryMax || m.matchCount > m.entryCount) std::abort();
    for (uint32_t i = 0; i < webEntryMax; ++i)
        if (!std::memchr(m.linkNames[i], 0, sizeof m.linkNames[i]) ||
            !std::memchr(m.linkTexts[i], 0, sizeof m.linkTexts[i]))
            std::abort();
    if (m.matchCount && m.bestIndex >= m.entryCount) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > webPageMaxBytes) return 0;
    mainpage_def m;
    webScanCompanyPage(data, size, m);
    checkScan(m);
    webScanDownloadPage(data, size, m);
    checkScan(m);
    for (const WebStep& s : {webAfterCompanyPage(data, size, 447), webAfterDownloadPage(data, size, 447)})
        if (s.goOn && s.nextPath.find("..") != std::string::npos) std::abort();
    // The same bytes as a manifest: refused, never read past its end.
    if (size <= webManifestMaxBytes &&
        webCheckManifest(data, size, std::string(64, '7'), "t.deb", 447).check == WebManifestCheck::ok)
        std::abort();
    return 0;
}
