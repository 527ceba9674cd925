// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web update check without any network: the scanners of the maker's
// company page and download page, the version rules, the addresses of the
// pages and the installer, and the authenticity check of a downloaded
// installer (an Ed25519 signature over the whole file). A front end fetches
// the pages and files (over HTTPS only) and feeds them in here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 1 after the web update handed an installer to the system; the main window
// then closes.
extern uint32_t webUpdataSta;

constexpr int webEntryMax = 10;
constexpr size_t webPageMaxBytes = 2u << 20; // pages above this are refused
constexpr size_t webInstallerMaxBytes = 256u << 20;
constexpr size_t webSignatureMaxBytes = 4096;

// The result of one page scan, zeroed before each scan.
struct mainpage_def {
    char linkNames[webEntryMax][64];  // link targets, zero-terminated
    char linkTexts[webEntryMax][128]; // link titles or texts, zero-terminated
    uint32_t entryCount;              // entries found
    uint32_t matchCount;              // entries whose text begins with the product text
    uint32_t matchVersions[webEntryMax];
    uint32_t matchIndexes[webEntryMax];
    uint32_t bestVersion; // highest version found
    uint32_t bestIndex;   // entry of the first entry with that version
};
static_assert(sizeof(mainpage_def) == 2016);
static_assert(offsetof(mainpage_def, linkNames) == 0);
static_assert(offsetof(mainpage_def, linkTexts) == 640);
static_assert(offsetof(mainpage_def, entryCount) == 1920);
static_assert(offsetof(mainpage_def, matchCount) == 1924);
static_assert(offsetof(mainpage_def, matchVersions) == 1928);
static_assert(offsetof(mainpage_def, matchIndexes) == 1968);
static_assert(offsetof(mainpage_def, bestVersion) == 2008);
static_assert(offsetof(mainpage_def, bestIndex) == 2012);

// The path of the company page on the maker's site, and of its uploads.
constexpr const char* webCompanyPath = "/gongsimianmao/";
constexpr const char* webUploadsPath = "/uploads/allimg/20";
constexpr const char* webProductText = "TORVA32 FLASH";

// The program's version as its window title ends; front ends without a
// window compare with it.
constexpr const char* webProgramVersionText = "V4.47";

// Four characters read as a version, the point ignored ("4.47" is 447);
// 0 when they are not digits with at most one point.
uint32_t webVersionOf(const char* fourChars);
// The program's version: the last four characters of the window title.
uint32_t webProgramVersion(const std::string& title);

// The company page: links below the company path with their titles; the
// best version among the titles that begin with the product text (their
// last four characters). Returns the entries found.
uint32_t webScanCompanyPage(const uint8_t* page, size_t size, mainpage_def& out);
// The download page: installer links below the uploads path (".rar" links
// dropped) with the product text after them; the version is the four
// characters before the four-character file extension.
uint32_t webScanDownloadPage(const uint8_t* page, size_t size, mainpage_def& out);

// A link target that may be appended to the site's address: letters,
// digits and "._-/", no "..", not empty. Anything else would let the page
// choose another host or path than the site's.
bool webLinkIsSafe(const char* target);

// What one step of the check found, for the list box and for scripts.
struct WebStep {
    std::vector<std::string> lines; // entries found, in the list box's form
    bool goOn = false;              // a next download is due
    std::string nextPath;           // its path below the site
    uint32_t version = 0;           // best version on the page (0 none)
    std::string why;                // why the check ends here ("" at a plain end)
};
// After the company page: the download page is due when the page names a
// version above the program's own.
WebStep webAfterCompanyPage(const uint8_t* page, size_t size, uint32_t programVersion);
// After the download page: an installer is offered when the page names a
// version above the program's own.
WebStep webAfterDownloadPage(const uint8_t* page, size_t size, uint32_t programVersion);

// The installer file's extension from its link (".exe", ".deb"), or "" when
// it has none of the usual form.
std::string webInstallerExtension(const std::string& linkPath);

enum class WebSignature : uint8_t {
    ok,
    badKey,    // the configured public key is not 32 bytes of hexadecimal
    badLength, // the signature file is not 64 bytes
    mismatch,  // the signature does not match the file
};
// Checks an Ed25519 signature (64 raw bytes) of data against a public key
// given as 64 hexadecimal digits.
WebSignature webCheckSignature(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
                               const std::string& publicKeyHex);
const char* webSignatureText(WebSignature s);
