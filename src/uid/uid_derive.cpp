// SPDX-License-Identifier: GPL-3.0-or-later
#include "uid/uid_derive.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

// Derives codes from a UID and a key, and reads and writes the encryption switches in the settings
// block. uid_derive picks the derivation; the digest ones share digestOf, which joins UID and key
// in a buffer and passes it to uid_digest_hex, while XORS needs no buffer. Failures come back as
// result text, so callers compare with the two error strings. The replaceable allocator is the
// only state kept between calls.
const uint8_t uidSampleUid[uidBytes] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const char* const uidMemoryError = "MEMORY_ERROR";
const char* const uidDigestError = "DIGEST_ERROR";

namespace {

UidBufferAlloc bufferAlloc = std::malloc;

// The order must follow UidMode, since the names are indexed by its value and an index is cast
// back to it.
const char* const modeNames[] = {"MD5", "SHA1", "SHA256", "XORS"};

const EVP_MD* digestFor(UidMode mode)
{
    switch (mode) {
    case UidMode::md5:
        return EVP_md5();
    case UidMode::sha1:
        return EVP_sha1();
    case UidMode::sha256:
        return EVP_sha256();
    // XORS has no digest; the null returned for it becomes uidDigestError in uid_digest_hex.
    case UidMode::xors:
        break;
    }
    return nullptr;
}

// The digest of uid followed by tailLen bytes: the key, then zeros when the
// key is shorter. The input is formed in one buffer, allocated for the call.
std::string digestOf(UidMode mode, const uint8_t uid[uidBytes], const std::string& key, size_t tailLen)
{
    const size_t len = uidBytes + tailLen;
    auto* buf = static_cast<uint8_t*>(bufferAlloc(len));
    if (!buf) return uidMemoryError;
    std::memcpy(buf, uid, uidBytes);
    // Zeros first, then the key over them: for MD5 the key "abc" fills 3 of the 32 tail bytes and
    // leaves 29 zeros, while a 40-byte key loses its last 8.
    std::memset(buf + uidBytes, 0, tailLen);
    std::memcpy(buf + uidBytes, key.data(), key.size() < tailLen ? key.size() : tailLen);
    std::string result = uid_digest_hex(mode, buf, len);
    std::free(buf);
    return result;
}

} // namespace

std::string uid_digest_hex(UidMode mode, const uint8_t* data, size_t len)
{
    const EVP_MD* md = digestFor(mode);
    if (!md) return uidDigestError;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return uidMemoryError;
    // The chain stops at the first step that fails, and the context is freed either way. outLen is
    // the real digest length, 16 bytes for MD5, so only those are printed.
    const bool ok = EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, data, len) == 1 &&
                    EVP_DigestFinal_ex(ctx, out, &outLen) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? bytes_to_hex_string(out, outLen) : uidDigestError;
}

void uid_set_buffer_alloc(UidBufferAlloc alloc)
{
    // Null brings malloc back.
    bufferAlloc = alloc ? alloc : std::malloc;
}

bool uidModeFromName(const std::string& name, UidMode& mode)
{
    std::string upper;
    // toupper takes only unsigned char values or EOF, hence the unsigned loop variable. On a name
    // that matches nothing, mode is left untouched.
    for (unsigned char c : name)
        upper += char(std::toupper(c));
    for (size_t i = 0; i < 4; ++i) {
        if (upper == modeNames[i]) {
            mode = UidMode(i);
            return true;
        }
    }
    return false;
}

const char* uidModeName(UidMode mode)
{
    return modeNames[size_t(mode)];
}

std::string bytes_to_hex_string(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0xF];
    }
    return s;
}

std::string str_ge(const std::string& text)
{
    constexpr size_t limit = 128;
    std::string out;
    for (size_t k = 0; 2 * k < text.size(); ++k) {
        // An odd last character stands alone: "ABC" gives "AB C ". Full pairs take 3 characters,
        // so 42 of them (126) fit and a 43rd would pass the limit; a SHA-256 result needs 96.
        std::string pair = text.substr(2 * k, 2) + " ";
        if (out.size() + pair.size() > limit) break;
        out += pair;
    }
    return out;
}

std::string MD5_encrypted(const uint8_t uid[uidBytes], const std::string& key)
{
    return digestOf(UidMode::md5, uid, key, uidMd5KeyBytes);
}

std::string SHA1_encrypted(const uint8_t uid[uidBytes], const std::string& key)
{
    // The tail is exactly the key, without padding, so an empty key digests the UID alone.
    return digestOf(UidMode::sha1, uid, key, key.size());
}

std::string sha256_encrypted(const uint8_t uid[uidBytes], const std::string& key)
{
    return digestOf(UidMode::sha256, uid, key, key.size());
}

std::string XORS_encrypted(const uint8_t uid[uidBytes], const std::string& key)
{
    // Without a key there is nothing to repeat: no result rather than a
    // division by zero.
    if (key.empty()) return "";
    uint8_t out[uidBytes];
    // With the key "AB" the first bytes are 0x01 ^ 0x41 = 0x40 and 0x23 ^ 0x42 = 0x61, then A
    // comes round again. Key bytes after the eighth have no effect.
    for (size_t i = 0; i < uidBytes; ++i)
        out[i] = uint8_t(uid[i] ^ uint8_t(key[i % key.size()]));
    return bytes_to_hex_string(out, uidBytes);
}

std::string uid_derive(UidMode mode, const uint8_t uid[uidBytes], const std::string& key)
{
    switch (mode) {
    case UidMode::md5:
        return MD5_encrypted(uid, key);
    case UidMode::sha1:
        return SHA1_encrypted(uid, key);
    case UidMode::sha256:
        return sha256_encrypted(uid, key);
    case UidMode::xors:
        return XORS_encrypted(uid, key);
    }
    return "";
}

// ---- settings block ----------------------------------------------------------

UidControls uid_controls(const wusb_def& w)
{
    // The offsets count from the start of the record, but the array starts at
    // wusb_uidSettingsOffset, hence the subtraction.
    auto at = [&w](size_t recordOffset) { return w.uidSettings[recordOffset - wusb_uidSettingsOffset]; };
    UidControls c;
    // Enable and lock need exactly 1, the key format merely something other than 0: a byte of 0xFF
    // reads as off and unlocked, but as hex.
    c.enabled = at(wusb_uidEnableOffset) == 1;
    c.keyIsHex = at(wusb_uidKeyIsHexOffset) != 0;
    c.locked = at(wusb_uidLockOffset) == 1;
    return c;
}

void uid_set_enable(wusb_def& w, bool on)
{
    wusb_uid_byte(w, wusb_uidEnableOffset) = on ? 1 : 0;
}
void uid_set_key_is_hex(wusb_def& w, bool hex)
{
    wusb_uid_byte(w, wusb_uidKeyIsHexOffset) = hex ? 1 : 0;
}
void uid_set_lock(wusb_def& w, bool locked)
{
    wusb_uid_byte(w, wusb_uidLockOffset) = locked ? 1 : 0;
}
void uid_release_lock(wusb_def& w)
{
    std::memset(w.uidSettings, 0, sizeof w.uidSettings);
}
