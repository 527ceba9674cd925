// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/access_word.h"

#include "common/routines.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks a typed access word against its stored setting, makes new settings and writes them into
// an INI file. A setting is split at its colons and the field count picks the derivation: four
// fields with the slow tag run PBKDF2, two run one salted SHA-256. A new setting goes through the
// same PBKDF2 helper as a check, so equal word, salt and iterations give equal keys. Failures come
// back as no match, an empty setting or false.
constexpr char slowFormTag[] = "pbkdf2-sha256";
// Both derivations yield 32 bytes, so one buffer size serves either and a stored key must be 64
// hex digits.
constexpr size_t keyBytes = 32;
constexpr size_t saltBytes = 16;

// Takes digits in pairs, either case: "a5" gives one byte, 0xA5. Empty or odd-length text is
// refused before out is touched; a bad digit later leaves out partly filled, so callers use it
// only on true.
bool fromHex(const std::string& hex, std::vector<unsigned char>& out)
{
    if (hex.empty() || hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        // from_chars stops quietly at the first non-digit, so "1g" would pass as 1 without the
        // pointer check.
        if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return false;
        out.push_back((unsigned char)v);
    }
    return true;
}

std::string toHex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::vector<std::string> fields(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string f; std::getline(ss, f, ':');)
        out.push_back(f);
    return out;
}

bool pbkdf2(const std::string& word, const std::vector<unsigned char>& salt, uint32_t iterations,
            unsigned char* key)
{
    return PKCS5_PBKDF2_HMAC(word.data(), int(word.size()), salt.data(), int(salt.size()), int(iterations),
                             EVP_sha256(), int(keyBytes), key) == 1;
}

bool sha256(const std::vector<unsigned char>& salt, const std::string& word, unsigned char* md)
{
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The chain stops at the first failing step, and a null context fails it too; EVP_MD_CTX_free
    // accepts null. Salt goes in before the word, and swapping them would break every stored
    // two-field setting.
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
              EVP_DigestUpdate(ctx, word.data(), word.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == keyBytes;
    EVP_MD_CTX_free(ctx);
    return ok;
}

} // namespace

AccessWordMatch matchAccessWord(const std::string& setting, const std::string& word)
{
    const std::vector<std::string> f = fields(setting);
    std::vector<unsigned char> salt, want;
    unsigned char got[keyBytes];
    if (f.size() == 4 && f[0] == slowFormTag) {
        uint32_t iterations = 0;
        auto r = std::from_chars(f[1].data(), f[1].data() + f[1].size(), iterations);
        // The whole field must be a decimal number that fits 32 bits and is not 0; "1000x" is
        // refused.
        if (r.ec != std::errc() || r.ptr != f[1].data() + f[1].size() || iterations == 0)
            return AccessWordMatch::no;
        // The size check keeps the comparison below from reading past a short stored key.
        if (!fromHex(f[2], salt) || !fromHex(f[3], want) || want.size() != keyBytes)
            return AccessWordMatch::no;
        if (!pbkdf2(word, salt, iterations, got)) return AccessWordMatch::no;
        return CRYPTO_memcmp(got, want.data(), keyBytes) == 0 ? AccessWordMatch::yes : AccessWordMatch::no;
    }
    if (f.size() == 2) {
        if (!fromHex(f[0], salt) || !fromHex(f[1], want) || want.size() != keyBytes)
            return AccessWordMatch::no;
        if (!sha256(salt, word, got)) return AccessWordMatch::no;
        return CRYPTO_memcmp(got, want.data(), keyBytes) == 0 ? AccessWordMatch::yesOldForm
                                                              : AccessWordMatch::no;
    }
    return AccessWordMatch::no;
}

std::string makeAccessWordSettingWithSalt(const std::string& word, const std::string& saltHex,
                                          uint32_t iterations)
{
    std::vector<unsigned char> salt;
    unsigned char key[keyBytes];
    // The salt text is decoded for the derivation but stored as given, so its letter case survives
    // into the setting.
    if (iterations == 0 || !fromHex(saltHex, salt) || !pbkdf2(word, salt, iterations, key)) return {};
    return std::string(slowFormTag) + ":" + std::to_string(iterations) + ":" + saltHex + ":" +
           toHex(key, keyBytes);
}

std::string makeAccessWordSetting(const std::string& word, uint32_t iterations)
{
    unsigned char salt[saltBytes];
    if (RAND_bytes(salt, int(saltBytes)) != 1) return {};
    return makeAccessWordSettingWithSalt(word, toHex(salt, saltBytes), iterations);
}

bool storeIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value)
{
    // One line each: a line end in a value would make lines of its own.
    if (value.find_first_of("\r\n") != std::string::npos || key.empty() ||
        key.find_first_of("=[\r\n") != std::string::npos)
        return false;
    std::vector<std::string> lines;
    {
        // A file that cannot be opened gives no lines, so the section and entry start a new one.
        // Only '\n' is stripped here: a '\r' stays in its line and is written back with it.
        std::ifstream in(path, std::ios::binary);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
            s.pop_back();
        size_t b = s.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b);
    };
    const std::string entry = key + "=" + value;
    const std::string header = "[" + section + "]";
    bool inSection = false, done = false;
    // Index just past the section's header or its last non-blank line, where a missing entry goes.
    // With "[maker]", "a=1", "", "[x]" it ends at 2, so the entry lands before the blank line.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string t = trimmed(lines[i]);
        if (!t.empty() && t.front() == '[') {
            // The next header ends the search, so a second section of the same name is not looked
            // at.
            if (inSection) break;
            inSection = t == header;
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (!t.empty()) sectionEnd = i + 1;
        // The key must be followed by '=', blanks allowed between, so "accessWordOld=1" is not
        // taken for "accessWord".
        if (t.rfind(key, 0) == 0 && trimmed(t.substr(key.size())).rfind('=', 0) == 0) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (sectionEnd == std::string::npos) {
            lines.push_back(header);
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + long(sectionEnd), entry);
        }
    }
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    // The settings hold the access word's derivation (slow to guess, not
    // impossible): nobody else reads them.
    if (!replaceFileAtomically(path, text.data(), text.size())) return false;
    return ::chmod(path.c_str(), 0600) == 0;
}

bool storeAccessWordSetting(const std::string& path, const std::string& setting)
{
    // An empty setting is what the makers return on failure; refusing it keeps the line already
    // stored.
    return !setting.empty() && storeIniValue(path, "maker", "accessWord", setting);
}
