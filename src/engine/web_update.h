// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web update check without any network: the scanners of the maker's
// company page and download page, the version rules, the addresses of the
// pages and the installer, and the authenticity check of a downloaded
// installer: a manifest signed with the maker's Ed25519 key names the
// installer, its version, size and SHA-256 (the format is in the README). A
// front end fetches the pages and files (over HTTPS only) and feeds them in
// here, the installer piece by piece as it arrives.
#include "common/bilingual.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// 1 after the web update handed an installer to the system; the main window
// then closes.
#define webUpdataSta SESSION_VALUE(webUpdataSta_)

constexpr int webEntryMax = 10;
constexpr size_t webPageMaxBytes = 2u << 20; // pages above this are refused
constexpr size_t webInstallerMaxBytes = 256u << 20;
constexpr size_t webManifestMaxBytes = 4096;
// The first line of a manifest.
constexpr const char* webManifestMagic = "torva32-update-manifest 1";
// Seconds the whole check may spend on the network unless the settings say.
constexpr int webDeadlineDefaultSeconds = 90;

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
// A version as text: 448 is "4.48".
std::string webVersionText(uint32_t version);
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
    bool failed = false;            // a newer version is named but cannot be fetched
    std::string nextPath;           // its path below the site
    uint32_t version = 0;           // best version on the page (0 none)
    Bilingual why;                  // why the check ends here (empty at a plain end)
};
// After the company page: the download page is due when the page names a
// version above the program's own. A newer version behind a link that is
// not a plain path is a failure, not "nothing newer".
WebStep webAfterCompanyPage(const uint8_t* page, size_t size, uint32_t programVersion);
// After the download page: an installer is due when the page names a
// version above the program's own. A page without any installer entry, or
// with the newer one behind a link that is not a plain path, is a failure.
WebStep webAfterDownloadPage(const uint8_t* page, size_t size, uint32_t programVersion);

// The installer file's extension from its link (".exe", ".deb"), or "" when
// it has none of the usual form.
std::string webInstallerExtension(const std::string& linkPath);
// The last component of a link path ("t.deb" of "/uploads/allimg/20230101/t.deb").
std::string webLinkFileName(const std::string& linkPath);

// What a valid manifest states about the installer.
struct WebManifest {
    std::string name; // the installer's file name as its link ends
    uint32_t version = 0;
    uint64_t size = 0; // bytes, 1 .. webInstallerMaxBytes
    uint8_t sha256[32] = {};
};

enum class WebManifestCheck : uint8_t {
    ok,
    badKey,       // the configured public key is not 32 bytes of hexadecimal
    malformed,    // not a manifest of this program's form
    badSignature, // not signed by the configured key, or changed after signing
    wrongName,    // it names another installer than the link
    notNewer,     // the version is not above the program's own
    empty,        // the installer it names has no bytes
    tooLarge,     // the installer it names is above webInstallerMaxBytes
};
struct WebManifestResult {
    WebManifestCheck check = WebManifestCheck::malformed;
    WebManifest manifest; // filled when check is ok
    Bilingual line;       // one line saying what was found
};
// Checks a manifest: the signature first, then that it names installerName,
// a version above programVersion and a size within the bound.
WebManifestResult webCheckManifest(const uint8_t* data, size_t size, const std::string& publicKeyHex,
                                   const std::string& installerName, uint32_t programVersion);

// The installer as it arrives, against its manifest: counts and digests the
// bytes without keeping them.
class WebInstallerCheck {
  public:
    explicit WebInstallerCheck(const WebManifest& manifest);
    ~WebInstallerCheck();
    WebInstallerCheck(const WebInstallerCheck&) = delete;
    WebInstallerCheck& operator=(const WebInstallerCheck&) = delete;
    // False (and the refusal line set) once the bytes pass the manifest's size.
    bool add(const uint8_t* data, size_t size);
    // A length the server announced: false (refusal set) when it differs
    // from the manifest's size.
    bool announced(uint64_t length);
    // After the last byte: true when size and digest are the manifest's;
    // otherwise the refusal line says which differs.
    bool finish();
    uint64_t received() const { return received_; }
    const Bilingual& refusal() const { return refusal_; }

  private:
    struct Digest;
    WebManifest m_;
    std::unique_ptr<Digest> digest_;
    uint64_t received_ = 0;
    Bilingual refusal_;
};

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
