// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/web_update.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cstring>

namespace {

// Position of the first `what` in page[from, from + window), or npos.
size_t findWithin(const uint8_t* page, size_t size, size_t from, size_t window, const char* what)
{
    const size_t n = std::strlen(what);
    // SIZE_MAX means "to the end of the page" and is tested first, so from + window is not
    // computed for it and cannot wrap. A match has to lie wholly inside the window.
    const size_t end = window == SIZE_MAX || from + window > size ? size : from + window;
    for (size_t i = from; i + n <= end; ++i)
        if (std::memcmp(page + i, what, n) == 0) return i;
    return SIZE_MAX;
}

// Copies page[from, to) into a zero-terminated field, cut to fit.
template <size_t N> void store(char (&field)[N], const uint8_t* page, size_t from, size_t to)
{
    // One byte is kept for the terminator. The subtraction is unsigned, so callers must pass to no
    // smaller than from.
    const size_t n = std::min(to - from, N - 1);
    std::memcpy(field, page + from, n);
    field[n] = 0;
}

bool beginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The matches, highest version and first entry with it, from each entry's
// version as versionOf picks it out of the text.
template <typename F> void rankVersions(mainpage_def& out, F versionOf)
{
    // Relies on the scan having zeroed out beforehand, because the counts and bestVersion start
    // from there. An entry without a readable version still counts as a match, with version 0, but
    // cannot become the best.
    for (uint32_t i = 0; i < out.entryCount; ++i) {
        if (!beginsWith(out.linkTexts[i], webProductText)) continue;
        const uint32_t v = versionOf(out.linkTexts[i]);
        out.matchVersions[out.matchCount] = v;
        out.matchIndexes[out.matchCount] = i;
        ++out.matchCount;
        // Strictly greater, so of two entries with the same version the earlier one on the page is
        // kept.
        if (v > out.bestVersion) {
            out.bestVersion = v;
            out.bestIndex = i;
        }
    }
}

// Two strings per entry, link name then link text, in page order.
std::vector<std::string> entryLines(const mainpage_def& m)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < m.entryCount; ++i) {
        out.push_back(m.linkNames[i]);
        out.push_back(m.linkTexts[i]);
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Reads up to four characters and returns the version times 100: "4.48" gives 448. Any other
// character ends it with 0, a terminator included, so a shorter string is not read past its end.
uint32_t webVersionOf(const char* s)
{
    uint32_t v = 0;
    int points = 0, digits = 0;
    for (int i = 0; i < 4; ++i) {
        if (s[i] == '.') {
            ++points;
        } else if (s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + uint32_t(s[i] - '0');
            ++digits;
        } else {
            return 0;
        }
    }
    // Two points, as in "4.4.", or no digit at all also give 0, the value that stands for no
    // version.
    return points <= 1 && digits > 0 ? v : 0;
}

// The version is expected in the last four characters of the title.
uint32_t webProgramVersion(const std::string& title)
{
    return title.size() < 4 ? 0 : webVersionOf(title.c_str() + title.size() - 4);
}

// Expects the path, the rest of the link up to its closing quote, then the title as the next
// quoted string. A link that does not fit this shape is passed over, and the scan goes on right
// behind its path.
uint32_t webScanCompanyPage(const uint8_t* page, size_t size, mainpage_def& out)
{
    std::memset(&out, 0, sizeof out);
    const size_t hitLen = std::strlen(webCompanyPath);
    size_t at = 0;
    while (out.entryCount < webEntryMax) {
        const size_t hit = findWithin(page, size, at, SIZE_MAX, webCompanyPath);
        if (hit == SIZE_MAX) break;
        const size_t p = hit + hitLen;
        // Set before any of the checks, so each continue below still moves forward and the loop
        // ends.
        at = p;
        // The path must be followed by a digit or a byte from 'A' upwards. This drops links to the
        // bare path, where the closing quote comes next.
        if (p >= size || !((page[p] >= '0' && page[p] <= '9') || page[p] >= 65)) continue;
        // The windows keep a broken tag from pairing with a quote far down the page: 32 bytes for
        // the name, 256 for each of the two title quotes.
        const size_t nameEnd = findWithin(page, size, p, 32, "\"");
        if (nameEnd == SIZE_MAX) continue;
        const size_t open = findWithin(page, size, nameEnd + 1, 256, "\"");
        if (open == SIZE_MAX) continue;
        const size_t titleEnd = findWithin(page, size, open + 1, 256, "\"");
        if (titleEnd == SIZE_MAX) continue;
        store(out.linkNames[out.entryCount], page, p, nameEnd);
        store(out.linkTexts[out.entryCount], page, open + 1, titleEnd);
        ++out.entryCount;
        // Continues behind the title, so the path occurring within the title would not be taken
        // for another entry.
        at = titleEnd + 1;
    }
    // Here the link text ends with the version itself, so its last four characters are read.
    rankVersions(out, [](const char* text) {
        const size_t n = std::strlen(text);
        return n < 4 ? 0u : webVersionOf(text + n - 4);
    });
    return out.entryCount;
}

// Works like the company page scan, but the text is the product name that follows the link, up to
// the next "<".
uint32_t webScanDownloadPage(const uint8_t* page, size_t size, mainpage_def& out)
{
    std::memset(&out, 0, sizeof out);
    const size_t hitLen = std::strlen(webUploadsPath);
    const size_t productLen = std::strlen(webProductText);
    size_t at = 0;
    while (out.entryCount < webEntryMax) {
        const size_t hit = findWithin(page, size, at, SIZE_MAX, webUploadsPath);
        if (hit == SIZE_MAX) break;
        const size_t p = hit + hitLen;
        at = p;
        const size_t nameEnd = findWithin(page, size, p, 64, "\"");
        if (nameEnd == SIZE_MAX) continue;
        // Archives are left out. The length test comes first so that the four bytes compared lie
        // within the name.
        if (nameEnd - p >= 4 && std::memcmp(page + nameEnd - 4, ".rar", 4) == 0) continue;
        const size_t product = findWithin(page, size, nameEnd + 1, SIZE_MAX, webProductText);
        // When the product text does not occur in the rest of the page, no later link can be
        // followed by it either, so the scan ends instead of trying them.
        if (product == SIZE_MAX) break;
        // Product text more than 60 bytes behind the link is taken to belong to a later link, so
        // this one is skipped.
        if (product - (nameEnd + 1) > 60) continue;
        const size_t textEnd = findWithin(page, size, product + productLen, 256, "<");
        if (textEnd == SIZE_MAX) continue;
        store(out.linkNames[out.entryCount], page, p, nameEnd);
        store(out.linkTexts[out.entryCount], page, product, textEnd);
        ++out.entryCount;
        at = textEnd;
    }
    // The version is followed by four more characters here: in a text ending "4.48.exe" the last
    // eight characters start at the 4, and webVersionOf reads "4.48".
    rankVersions(out, [](const char* text) {
        const size_t n = std::strlen(text);
        return n < 8 ? 0u : webVersionOf(text + n - 8);
    });
    return out.entryCount;
}

// Null and empty targets are refused. Only letters, digits and the four signs listed may occur, so
// a scheme with its colon, a percent escape or a query cannot; ".." and "//" are refused although
// their characters are allowed.
bool webLinkIsSafe(const char* target)
{
    if (!target || !*target || std::strstr(target, "..") || std::strstr(target, "//")) return false;
    for (const char* c = target; *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '_' || *c == '-' || *c == '/';
        if (!ok) return false;
    }
    return true;
}

// First step of the update check. It sets goOn and nextPath when a newer version has a usable
// link; missing entries give only a reason in why, and a link that is not plain sets failed as
// well.
WebStep webAfterCompanyPage(const uint8_t* page, size_t size, uint32_t programVersion)
{
    mainpage_def m;
    WebStep s;
    if (webScanCompanyPage(page, size, m) == 0) {
        s.why = {"no entries on the company page", "公司页面上没有条目"};
        return s;
    }
    s.lines = entryLines(m);
    s.version = m.bestVersion;
    if (m.matchCount == 0) {
        s.why = {"no TORVA32 FLASH entry on the company page", "公司页面上没有 TORVA32 FLASH 条目"};
        return s;
    }
    // Nothing newer is an ordinary result: the lines and the version are returned, with no reason
    // and no next path.
    if (m.bestVersion <= programVersion) return s;
    // The name is text taken from the page, so it is checked before it becomes part of a path to
    // fetch.
    if (!webLinkIsSafe(m.linkNames[m.bestIndex])) {
        s.failed = true;
        s.why = {"update = Fail: version " + webVersionText(m.bestVersion) +
                     " is offered, but its download page link is not a plain path",
                 "更新 = 失败: 有版本 " + webVersionText(m.bestVersion) + ", 但其下载页面链接不是普通路径"};
        return s;
    }
    s.goOn = true;
    s.nextPath = std::string(webCompanyPath) + m.linkNames[m.bestIndex];
    return s;
}

// Second step, run on the page the first step led to. A missing product entry counts as a failure
// here, unlike on the company page.
WebStep webAfterDownloadPage(const uint8_t* page, size_t size, uint32_t programVersion)
{
    mainpage_def m;
    WebStep s;
    webScanDownloadPage(page, size, m);
    s.lines = entryLines(m);
    s.version = m.bestVersion;
    if (m.matchCount == 0) {
        // The company page named a newer version: this is where it should be.
        s.failed = true;
        s.why = {"update = Fail: no TORVA32 FLASH installer on the download page",
                 "更新 = 失败: 下载页面上没有 TORVA32 FLASH 安装文件"};
        return s;
    }
    // The version is compared again because the download page may list another one than the
    // company page did.
    if (m.bestVersion <= programVersion) return s;
    if (!webLinkIsSafe(m.linkNames[m.bestIndex])) {
        s.failed = true;
        s.why = {"update = Fail: version " + webVersionText(m.bestVersion) +
                     " is offered, but its installer link is not a plain path",
                 "更新 = 失败: 有版本 " + webVersionText(m.bestVersion) + ", 但其安装文件链接不是普通路径"};
        return s;
    }
    s.goOn = true;
    s.nextPath = std::string(webUploadsPath) + m.linkNames[m.bestIndex];
    return s;
}

// Returns the extension with its point, ".exe" for "a/b.exe", or "" when there is none that fits.
std::string webInstallerExtension(const std::string& linkPath)
{
    const size_t dot = linkPath.rfind('.');
    const size_t slash = linkPath.rfind('/');
    // A point before the last slash belongs to a folder name: "v4.48/setup" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = linkPath.substr(dot);
    // The size includes the point, so one to four characters may follow it.
    if (ext.size() < 2 || ext.size() > 5) return "";
    for (size_t i = 1; i < ext.size(); ++i)
        if (!((ext[i] >= 'a' && ext[i] <= 'z') || (ext[i] >= 'A' && ext[i] <= 'Z') ||
              (ext[i] >= '0' && ext[i] <= '9')))
            return "";
    return ext;
}

// The key is checked before the signature's length, so a bad key is reported even when both are
// wrong.
WebSignature webCheckSignature(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
                               const std::string& publicKeyHex)
{
    if (publicKeyHex.size() != 64) return WebSignature::badKey;
    uint8_t key[32];
    for (size_t i = 0; i < 32; ++i) {
        const int hi = hexDigit(publicKeyHex[2 * i]), lo = hexDigit(publicKeyHex[2 * i + 1]);
        if (hi < 0 || lo < 0) return WebSignature::badKey;
        key[i] = uint8_t(hi * 16 + lo);
    }
    if (signature.size() != 64) return WebSignature::badLength;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, sizeof key);
    if (!pkey) return WebSignature::badKey;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the data is verified in one call. A
    // failure to set up the context also ends as mismatch, never as ok.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
    // Both are released whatever the result was; the free functions accept null, which covers a
    // context that could not be created.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok ? WebSignature::ok : WebSignature::mismatch;
}

const char* webSignatureText(WebSignature s)
{
    switch (s) {
    case WebSignature::ok:
        return "signature = OK";
    case WebSignature::badKey:
        return "signature = Fail: no valid update key in the settings";
    case WebSignature::badLength:
        return "signature = Fail: the signature file is not an Ed25519 signature";
    case WebSignature::mismatch:
        return "signature = Fail: the file is not the one the maker signed";
    }
    return "signature = Fail";
}

std::string webVersionText(uint32_t v)
{
    char text[16];
    // Reverses the times-100 form: 448 becomes "4.48", and 405 becomes "4.05" thanks to the
    // two-digit padding.
    std::snprintf(text, sizeof text, "%" PRIu32 ".%02" PRIu32, v / 100, v % 100);
    return text;
}

std::string webLinkFileName(const std::string& linkPath)
{
    const size_t slash = linkPath.rfind('/');
    return slash == std::string::npos ? linkPath : linkPath.substr(slash + 1);
}

namespace {

// Needs exactly 2 * n digits in either case. On failure out may be partly written, so callers must
// not use it then.
bool parseHex(const std::string& hex, uint8_t* out, size_t n)
{
    if (hex.size() != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = uint8_t(hi * 16 + lo);
    }
    return true;
}

bool parseSize(const std::string& text, uint64_t& out)
{
    // Twelve digits at most keep the value below 10^12, so the multiplication below cannot
    // overflow 64 bits.
    if (text.empty() || text.size() > 12) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + uint64_t(c - '0');
    }
    return true;
}

WebManifestResult manifestFails(WebManifestCheck check, Bilingual line)
{
    WebManifestResult r;
    r.check = check;
    r.line = std::move(line);
    return r;
}

WebManifestResult malformed(const std::string& what)
{
    return manifestFails(WebManifestCheck::malformed, {"manifest = Fail: " + what, "清单 = 失败: " + what});
}

} // namespace

// Order matters: key, size limit and signature come first, and the fields are read only once the
// signature holds. What they say is then compared with the expected installer and the running
// version.
WebManifestResult webCheckManifest(const uint8_t* data, size_t size, const std::string& publicKeyHex,
                                   const std::string& installerName, uint32_t programVersion)
{
    uint8_t key[32];
    // Parsed here only to report a bad key ahead of any fault in the manifest; the check below
    // gets the hexadecimal text again.
    if (!parseHex(publicKeyHex, key, sizeof key))
        return manifestFails(WebManifestCheck::badKey,
                             {"signature = Fail: no valid update key in the settings",
                              "签名 = 失败: 设置中没有有效的更新密钥"});
    if (size > webManifestMaxBytes)
        return malformed("larger than " + std::to_string(webManifestMaxBytes) + " bytes");
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The signature is the last line; it covers every byte before it.
    const std::string sigTag = "signature=";
    // The last such line counts, and the newline in the search text means the tag must start a
    // line. After the increment sigAt points at the "s", so that newline is part of the signed
    // bytes.
    size_t sigAt = text.rfind("\n" + sigTag);
    if (sigAt == std::string::npos) return malformed("no signature line");
    ++sigAt;
    std::string sigHex = text.substr(sigAt + sigTag.size());
    // One line end, LF or CRLF, may follow the digits. Anything more makes the length differ from
    // 128 and is refused.
    if (!sigHex.empty() && sigHex.back() == '\n') sigHex.pop_back();
    if (!sigHex.empty() && sigHex.back() == '\r') sigHex.pop_back();
    std::vector<uint8_t> signature(64);
    if (!parseHex(sigHex, signature.data(), signature.size()))
        return malformed("the signature is not 128 hexadecimal digits");
    // Taken from the raw bytes, carriage returns included, so converting the line ends of a signed
    // manifest breaks its signature.
    const std::vector<uint8_t> body(data, data + sigAt);
    const WebSignature sig = webCheckSignature(body, signature, publicKeyHex);
    // The digits were fine above, but OpenSSL may still turn the key down; that is reported as a
    // key problem too.
    if (sig == WebSignature::badKey)
        return manifestFails(WebManifestCheck::badKey,
                             {"signature = Fail: no valid update key in the settings",
                              "签名 = 失败: 设置中没有有效的更新密钥"});
    if (sig != WebSignature::ok)
        return manifestFails(WebManifestCheck::badSignature,
                             {"signature = Fail: the manifest is not the one the maker signed",
                              "签名 = 失败: 清单不是厂家签名的那一份"});

    // Signed by the maker: now what it says.
    WebManifest m;
    bool haveName = false, haveVersion = false, haveSize = false, haveDigest = false;
    size_t at = 0;
    bool first = true;
    while (at < sigAt) {
        // Always finds a newline within the signed part, because the byte before sigAt is one. The
        // last pass therefore leaves at equal to sigAt and the loop ends.
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != webManifestMagic)
                return malformed("the first line is not \"" + std::string(webManifestMagic) + "\"");
            first = false;
            continue;
        }
        // Split at the first "=", so a value may itself contain that sign.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return malformed("a line without \"=\"");
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        // Points at the flag of the field that was named. Null means an unknown field, and a flag
        // already set means a repeated one; both are refused, so each field has a single meaning
        // whatever the order of the lines.
        bool* seen = k == "name"      ? &haveName
                     : k == "version" ? &haveVersion
                     : k == "size"    ? &haveSize
                     : k == "sha256"  ? &haveDigest
                                      : nullptr;
        if (!seen) return malformed("unknown field \"" + k + "\"");
        if (*seen) return malformed("\"" + k + "\" given twice");
        *seen = true;
        if (k == "name") {
            m.name = v;
        } else if (k == "version") {
            // The length is checked because webVersionOf looks at four characters only: "4.50"
            // gives 450, while "4.5" and "4.481" are refused.
            m.version = v.size() == 4 ? webVersionOf(v.c_str()) : 0;
            if (m.version == 0) return malformed("the version is not of the form 4.48");
        } else if (k == "size") {
            if (!parseSize(v, m.size)) return malformed("the size is not a decimal number");
        } else if (!parseHex(v, m.sha256, sizeof m.sha256)) {
            return malformed("the SHA-256 is not 64 hexadecimal digits");
        }
    }
    if (first || !haveName || !haveVersion || !haveSize || !haveDigest)
        return malformed("name, version, size and sha256 are all needed");
    // A valid signature shows only who made the manifest; this ties it to the installer about to
    // be fetched.
    if (m.name != installerName)
        return manifestFails(WebManifestCheck::wrongName,
                             {"manifest = refused: it is for " + m.name + ", not for " + installerName,
                              "清单 = 拒绝: 它属于 " + m.name + ", 不是 " + installerName});
    // An old manifest keeps its valid signature, so this comparison is what stops a step back to
    // an earlier version. An equal version is refused as well.
    if (m.version <= programVersion)
        return manifestFails(WebManifestCheck::notNewer,
                             {"manifest = refused: version " + webVersionText(m.version) +
                                  " is not newer than this program's " + webVersionText(programVersion),
                              "清单 = 拒绝: 版本 " + webVersionText(m.version) + " 不比本程序的 " +
                                  webVersionText(programVersion) + " 新"});
    if (m.size == 0)
        return manifestFails(WebManifestCheck::empty, {"manifest = refused: the installer it names is empty",
                                                       "清单 = 拒绝: 安装文件为空"});
    // The bound is applied to the signed size, which WebInstallerCheck then enforces on the bytes
    // received.
    if (m.size > webInstallerMaxBytes)
        return manifestFails(WebManifestCheck::tooLarge,
                             {"manifest = refused: the installer is " + std::to_string(m.size) +
                                  " bytes, more than " + std::to_string(webInstallerMaxBytes),
                              "清单 = 拒绝: 安装文件 " + std::to_string(m.size) + " 字节, 大于 " +
                                  std::to_string(webInstallerMaxBytes)});
    WebManifestResult r;
    r.check = WebManifestCheck::ok;
    r.manifest = m;
    const std::string what =
        m.name + ", version " + webVersionText(m.version) + ", " + std::to_string(m.size) + " bytes";
    r.line = {"manifest = OK: " + what, "清单 = 成功: " + m.name + ", 版本 " + webVersionText(m.version) +
                                            ", " + std::to_string(m.size) + " 字节"};
    return r;
}

struct WebInstallerCheck::Digest {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Members are initialised in the order they are declared, so ctx must stay above ok. A failed
    // set-up is only remembered here and makes finish refuse.
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    ~Digest() { EVP_MD_CTX_free(ctx); }
};

// Checks an installer while it arrives: announced when the server gives a length, add for each
// block in order, then finish after the last. The first refusal is kept in refusal_ and makes
// later add and finish calls return false.
WebInstallerCheck::WebInstallerCheck(const WebManifest& manifest)
    : m_(manifest), digest_(std::make_unique<Digest>())
{
}

// Defaulted here, where Digest is a complete type, because the unique_ptr needs that to delete it.
WebInstallerCheck::~WebInstallerCheck() = default;

bool WebInstallerCheck::announced(uint64_t length)
{
    if (length == m_.size) return true;
    refusal_ = {"download = refused: the server announces " + std::to_string(length) +
                    " bytes, the manifest " + std::to_string(m_.size),
                "下载 = 拒绝: 服务器声明 " + std::to_string(length) + " 字节, 清单为 " +
                    std::to_string(m_.size)};
    return false;
}

bool WebInstallerCheck::add(const uint8_t* data, size_t size)
{
    if (!refusal_.empty()) return false;
    received_ += size;
    // Counted before hashing, so the excess is turned down at once: with a size of 1000 and 900
    // bytes received, a block of 200 makes 1100 and is refused.
    if (received_ > m_.size) {
        refusal_ = {"download = refused: the installer is larger than the " + std::to_string(m_.size) +
                        " bytes of its manifest",
                    "下载 = 拒绝: 安装文件大于清单的 " + std::to_string(m_.size) + " 字节"};
        return false;
    }
    // A digest error does not stop the download here: add still returns true, and finish reports
    // it.
    if (size && (!digest_->ok || EVP_DigestUpdate(digest_->ctx, data, size) != 1)) digest_->ok = false;
    return true;
}

// Only a true result from here means that the whole installer matched; add returning true says
// nothing about the content.
bool WebInstallerCheck::finish()
{
    if (!refusal_.empty()) return false;
    // More bytes than the manifest names were already refused in add, so this catches a download
    // that ended early.
    if (received_ != m_.size) {
        refusal_ = {"download = refused: the installer is " + std::to_string(received_) +
                        " bytes, its manifest " + std::to_string(m_.size),
                    "下载 = 拒绝: 安装文件 " + std::to_string(received_) + " 字节, 清单为 " +
                        std::to_string(m_.size)};
        return false;
    }
    uint8_t md[32];
    unsigned int len = 0;
    // Finalising closes the digest, so no block may be added afterwards. An earlier digest error,
    // a wrong length and differing bytes all lead to the same refusal.
    const bool ok = digest_->ok && EVP_DigestFinal_ex(digest_->ctx, md, &len) == 1 && len == sizeof md &&
                    std::memcmp(md, m_.sha256, sizeof md) == 0;
    if (!ok) {
        refusal_ = {"download = refused: the installer's SHA-256 differs from its manifest",
                    "下载 = 拒绝: 安装文件的 SHA-256 与清单不符"};
        return false;
    }
    return true;
}
