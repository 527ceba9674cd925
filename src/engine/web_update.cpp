// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/web_update.h"

#include <openssl/evp.h>

#include <cstring>

// Scans two web pages for a newer installer and checks the signature of the file fetched, all on
// bytes the caller supplies. Each page goes through the same steps: a scanner fills a mainpage_def
// with link and text pairs, rankVersions picks the highest version among the product entries, and
// the webAfter... function compares it with the program's version and builds the next path. The
// company page leads to the download page, which leads to the installer link. The extension and
// signature helpers work on their arguments alone. Nothing here sets webUpdataSta after its
// initial 0.
uint32_t webUpdataSta = 0;

namespace {

// Position of the first `what` in page[from, from + window), or npos.
size_t findWithin(const uint8_t* page, size_t size, size_t from, size_t window, const char* what)
{
    const size_t n = std::strlen(what);
    // A window of SIZE_MAX means up to the page end; testing it first keeps from + window from
    // wrapping around.
    const size_t end = window == SIZE_MAX || from + window > size ? size : from + window;
    // The whole match must lie inside the window, so a one-character search with window 32 reaches
    // offsets 0 to 31. A start beyond the page finds nothing.
    for (size_t i = from; i + n <= end; ++i)
        if (std::memcmp(page + i, what, n) == 0) return i;
    return SIZE_MAX;
}

// Copies page[from, to) into a zero-terminated field, cut to fit.
template <size_t N> void store(char (&field)[N], const uint8_t* page, size_t from, size_t to)
{
    // Needs from <= to, as the subtraction is unsigned. One byte is kept for the terminator, so a
    // 128-byte field takes at most 127 characters.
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
    for (uint32_t i = 0; i < out.entryCount; ++i) {
        if (!beginsWith(out.linkTexts[i], webProductText)) continue;
        const uint32_t v = versionOf(out.linkTexts[i]);
        out.matchVersions[out.matchCount] = v;
        out.matchIndexes[out.matchCount] = i;
        ++out.matchCount;
        // The strict comparison keeps the first of equal versions. An entry with version 0 still
        // counts as a match but never becomes the best, so bestIndex means something only when
        // bestVersion is above 0.
        if (v > out.bestVersion) {
            out.bestVersion = v;
            out.bestIndex = i;
        }
    }
}

// Two lines per entry, the link target and then its text, in page order.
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
            // The terminating zero also ends up here, so a text shorter than four characters is
            // not read past its end.
            return 0;
        }
    }
    // "4.47" gives 447 and "1234" gives 1234, while "4..7" has two points and gives 0.
    return points <= 1 && digits > 0 ? v : 0;
}

uint32_t webProgramVersion(const std::string& title)
{
    return title.size() < 4 ? 0 : webVersionOf(title.c_str() + title.size() - 4);
}

uint32_t webScanCompanyPage(const uint8_t* page, size_t size, mainpage_def& out)
{
    std::memset(&out, 0, sizeof out);
    const size_t hitLen = std::strlen(webCompanyPath);
    size_t at = 0;
    while (out.entryCount < webEntryMax) {
        const size_t hit = findWithin(page, size, at, SIZE_MAX, webCompanyPath);
        if (hit == SIZE_MAX) break;
        const size_t p = hit + hitLen;
        // Moving on before the checks means every continue below resumes behind this hit, so the
        // loop cannot find it twice.
        at = p;
        // The name must start with a digit or a byte from 'A' upwards. A link to the bare company
        // path has its closing quote here (34) and is skipped.
        if (p >= size || !((page[p] >= '0' && page[p] <= '9') || page[p] >= 65)) continue;
        const size_t nameEnd = findWithin(page, size, p, 32, "\"");
        if (nameEnd == SIZE_MAX) continue;
        // The title is taken as the next quoted string after the link target, whichever attribute
        // it belongs to.
        const size_t open = findWithin(page, size, nameEnd + 1, 256, "\"");
        if (open == SIZE_MAX) continue;
        const size_t titleEnd = findWithin(page, size, open + 1, 256, "\"");
        if (titleEnd == SIZE_MAX) continue;
        store(out.linkNames[out.entryCount], page, p, nameEnd);
        store(out.linkTexts[out.entryCount], page, open + 1, titleEnd);
        ++out.entryCount;
        at = titleEnd + 1;
    }
    rankVersions(out, [](const char* text) {
        const size_t n = std::strlen(text);
        return n < 4 ? 0u : webVersionOf(text + n - 4);
    });
    return out.entryCount;
}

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
        // The length test comes first so that the four bytes compared lie within the name.
        if (nameEnd - p >= 4 && std::memcmp(page + nameEnd - 4, ".rar", 4) == 0) continue;
        const size_t product = findWithin(page, size, nameEnd + 1, SIZE_MAX, webProductText);
        // Without product text behind this link there is none behind later links either, so the
        // scan ends instead of trying the next one.
        if (product == SIZE_MAX) break;
        // Text more than 60 bytes away is taken to belong to a later link, which the next rounds
        // can still reach.
        if (product - (nameEnd + 1) > 60) continue;
        const size_t textEnd = findWithin(page, size, product + productLen, 256, "<");
        if (textEnd == SIZE_MAX) continue;
        store(out.linkNames[out.entryCount], page, p, nameEnd);
        store(out.linkTexts[out.entryCount], page, product, textEnd);
        ++out.entryCount;
        at = textEnd;
    }
    // Each stored text starts at the product text, so every entry here is a match. For a text
    // ending in "4.47.exe" the last eight characters start at the version, giving 447.
    rankVersions(out, [](const char* text) {
        const size_t n = std::strlen(text);
        return n < 8 ? 0u : webVersionOf(text + n - 8);
    });
    return out.entryCount;
}

bool webLinkIsSafe(const char* target)
{
    // The character list below allows single points and slashes, so ".." and "//" have to be
    // refused here.
    if (!target || !*target || std::strstr(target, "..") || std::strstr(target, "//")) return false;
    for (const char* c = target; *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '_' || *c == '-' || *c == '/';
        if (!ok) return false;
    }
    return true;
}

WebStep webAfterCompanyPage(const uint8_t* page, size_t size, uint32_t programVersion)
{
    mainpage_def m;
    WebStep s;
    if (webScanCompanyPage(page, size, m) == 0) {
        s.why = "no entries on the company page";
        return s;
    }
    s.lines = entryLines(m);
    s.version = m.bestVersion;
    if (m.matchCount == 0) {
        s.why = "no TORVA32 FLASH entry on the company page";
        return s;
    }
    // Ends with goOn false and why empty, the plain end. Past this line bestVersion is above 0, so
    // bestIndex names a real match.
    if (m.bestVersion <= programVersion) return s;
    if (!webLinkIsSafe(m.linkNames[m.bestIndex])) {
        s.why = "the download page link is not a plain path";
        return s;
    }
    s.goOn = true;
    s.nextPath = std::string(webCompanyPath) + m.linkNames[m.bestIndex];
    return s;
}

WebStep webAfterDownloadPage(const uint8_t* page, size_t size, uint32_t programVersion)
{
    mainpage_def m;
    WebStep s;
    // The count returned can be ignored, because an empty page also leaves matchCount at 0.
    webScanDownloadPage(page, size, m);
    s.lines = entryLines(m);
    s.version = m.bestVersion;
    if (m.matchCount == 0) {
        s.why = "no TORVA32 FLASH installer on the download page";
        return s;
    }
    if (m.bestVersion <= programVersion) return s;
    if (!webLinkIsSafe(m.linkNames[m.bestIndex])) {
        s.why = "the installer link is not a plain path";
        return s;
    }
    s.goOn = true;
    s.nextPath = std::string(webUploadsPath) + m.linkNames[m.bestIndex];
    return s;
}

std::string webInstallerExtension(const std::string& linkPath)
{
    const size_t dot = linkPath.rfind('.');
    const size_t slash = linkPath.rfind('/');
    // A point before the last slash belongs to a directory, so "v4.47/setup" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = linkPath.substr(dot);
    // The size includes the point, so one to four characters may follow it: ".exe" passes, a lone
    // "." does not.
    if (ext.size() < 2 || ext.size() > 5) return "";
    for (size_t i = 1; i < ext.size(); ++i)
        if (!((ext[i] >= 'a' && ext[i] <= 'z') || (ext[i] >= 'A' && ext[i] <= 'Z') ||
              (ext[i] >= '0' && ext[i] <= '9')))
            return "";
    return ext;
}

WebSignature webCheckSignature(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
                               const std::string& publicKeyHex)
{
    // The key is checked before the signature, so badKey is reported even when the signature
    // length is wrong too.
    if (publicKeyHex.size() != 64) return WebSignature::badKey;
    uint8_t key[32];
    for (size_t i = 0; i < 32; ++i) {
        const int hi = hexDigit(publicKeyHex[2 * i]), lo = hexDigit(publicKeyHex[2 * i + 1]);
        if (hi < 0 || lo < 0) return WebSignature::badKey;
        // Two digits make one byte, high digit first: "3f" becomes 3 * 16 + 15 = 63.
        key[i] = uint8_t(hi * 16 + lo);
    }
    if (signature.size() != 64) return WebSignature::badLength;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, sizeof key);
    if (!pkey) return WebSignature::badKey;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing and takes the whole message in one
    // call. Only a return of 1 counts as a match; a failed context or setup is reported as
    // mismatch as well.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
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
    // Reached only by a value outside the enumerators.
    return "signature = Fail";
}
