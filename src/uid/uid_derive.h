// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Codes derived from a chip's 8-byte unique ID and an additional key, as the
// UID encryption dialog tries them on a sample UID: MD5, SHA-1 and SHA-256
// (OpenSSL's EVP digests) and a repeating-key XOR. Results are upper-case
// hexadecimal text, two digits per byte.
#include "common/wusb.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t uidBytes = 8;
// The key bytes that MD5 takes: the key cut or zero-padded to this length.
constexpr size_t uidMd5KeyBytes = 32;

// The UID the dialog derives from (no UID is read from a chip).
extern const uint8_t uidSampleUid[uidBytes];

enum class UidMode : uint8_t { md5, sha1, sha256, xors };
// "MD5", "SHA1", "SHA256", "XORS" (any case); false for anything else.
bool uidModeFromName(const std::string& name, UidMode& mode);
const char* uidModeName(UidMode mode);

// The result text when the digest's input buffer cannot be allocated, and
// when the digest itself fails.
extern const char* const uidMemoryError; // "MEMORY_ERROR"
extern const char* const uidDigestError; // "DIGEST_ERROR"

// '%02X' per byte.
std::string bytes_to_hex_string(const uint8_t* bytes, size_t count);
// Pairs of characters, each followed by one space; at most 128 characters.
std::string str_ge(const std::string& text);

// The MD5, SHA-1 or SHA-256 digest of data as hexadecimal text (the
// derivations' last step); uidDigestError for XORS or a failed digest.
std::string uid_digest_hex(UidMode mode, const uint8_t* data, size_t len);

// The derivations. key holds the key text's bytes (the narrow code page).
// Each returns the hexadecimal result, or uidMemoryError / uidDigestError.
std::string MD5_encrypted(const uint8_t uid[uidBytes], const std::string& key);
std::string SHA1_encrypted(const uint8_t uid[uidBytes], const std::string& key);
std::string sha256_encrypted(const uint8_t uid[uidBytes], const std::string& key);
// XOR with the key repeated over the 8 bytes; an empty key gives "".
std::string XORS_encrypted(const uint8_t uid[uidBytes], const std::string& key);
std::string uid_derive(UidMode mode, const uint8_t uid[uidBytes], const std::string& key);

// The allocator of the digests' input buffer (malloc; tests replace it to
// see the MEMORY_ERROR path). Released with free.
using UidBufferAlloc = void* (*)(size_t);
void uid_set_buffer_alloc(UidBufferAlloc alloc);

// ---- settings block ----------------------------------------------------------
struct UidControls {
    bool enabled = false;  // "Enable" chosen and the option controls usable
    bool keyIsHex = false; // "Hex(0-32)" chosen
    bool locked = false;
};
UidControls uid_controls(const wusb_def& record);
void uid_set_enable(wusb_def& record, bool on);
void uid_set_key_is_hex(wusb_def& record, bool hex);
void uid_set_lock(wusb_def& record, bool locked);
// Releasing a locked configuration clears the whole 128-byte block.
void uid_release_lock(wusb_def& record);
