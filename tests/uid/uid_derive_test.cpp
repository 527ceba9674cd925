// SPDX-License-Identifier: GPL-3.0-or-later
#include "uid/uid_derive.h"

#include "common/gbk.h"
#include "common/wusb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the derivation of a key from an 8-byte UID and a user key by MD5, SHA-1, SHA-256 or a
// repeating XOR, and then the flags stored for it in wusb_def. Known digests go through the bare
// digest function where the derivation fixes the input length, and through the full derivation
// where UID and key simply join into the message. Hex is lowered before it meets digests written
// in small letters. One test replaces the buffer allocator, which stays in force until it is set
// again, so that test has to put it back.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The first 8 message bytes go in as the UID, the rest as the key.
std::string digestOfMessage(UidMode mode, const std::string& message)
{
    // The message must have at least 8 bytes, as the copy reads that many whatever its length.
    // This works for the SHA modes, which hash UID and key back to back; MD5 would add zeros to a
    // short key.
    uint8_t uid[uidBytes];
    std::memcpy(uid, message.data(), uidBytes);
    return lower(uid_derive(mode, uid, message.substr(uidBytes)));
}

// Takes the place of the buffer allocator and fails every request, to reach the out-of-memory
// results.
void* noMemory(size_t)
{
    return nullptr;
}

} // namespace

TEST(UidDerive, DigestsMatchThePublishedVectors)
{
    // These go straight to uid_digest_hex, because MD5_encrypted hashes 40 bytes whatever the key
    // and could not reproduce a digest of "abc".
    struct Case {
        UidMode mode;
        std::string message, digest;
    } cases[] = {
        // RFC 1321, appendix A.5
        {UidMode::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {UidMode::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {UidMode::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {UidMode::md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180 examples
        {UidMode::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {UidMode::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lower(uid_digest_hex(c.mode, reinterpret_cast<const uint8_t*>(c.message.data()),
                                       c.message.size())),
                  c.digest)
            << c.message;
    // XORS is no digest, so asking for one gives an error text instead of hex.
    EXPECT_EQ(uid_digest_hex(UidMode::xors, uidSampleUid, 8), "DIGEST_ERROR");
}

TEST(UidDerive, ShaDerivationsMatchThePublishedVectors)
{
    // The FIPS 180 two-block example message (56 bytes).
    const std::string m = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The message splits into 8 UID bytes and 48 key bytes. With 56 bytes, the padding byte and
    // the 8-byte length no longer fit in one 64-byte block, so the second block is exercised too.
    EXPECT_EQ(digestOfMessage(UidMode::sha1, m), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digestOfMessage(UidMode::sha256, m),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(UidDerive, Md5HashesTheUidAndExactly32KeyBytes)
{
    // Expected values from an independent MD5 (Python's hashlib) over the
    // 40-byte input: the sample UID, the key, zero bytes up to 32.
    EXPECT_EQ(MD5_encrypted(uidSampleUid, "abc"), "17011F90EFB89AE1C19014DDC9AF12F0");
    // With an empty key the hash still covers 40 bytes: the UID and 32 zeros. With "abc" it is 8 +
    // 3 + 29 zeros.
    EXPECT_EQ(MD5_encrypted(uidSampleUid, ""), "0FF6232748CB3AC0C994EB5714B13A05");
    const std::string key40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    ASSERT_EQ(key40.size(), 40u);
    EXPECT_EQ(MD5_encrypted(uidSampleUid, key40), "04010EBB09F2FF425A47C2DBF28EE8CA");
    // Key bytes past the 32nd are ignored, so the 40-character key and its first 32 characters
    // give the same result.
    EXPECT_EQ(MD5_encrypted(uidSampleUid, key40), MD5_encrypted(uidSampleUid, key40.substr(0, 32)));
    // A key shorter than 32 bytes is padded with zeros, not its own end.
    EXPECT_EQ(MD5_encrypted(uidSampleUid, std::string("abc\0", 4)), MD5_encrypted(uidSampleUid, "abc"));
    EXPECT_EQ(MD5_encrypted(uidSampleUid, "abc").size(), 32u);
}

TEST(UidDerive, ShaWithAnEmptyKeyHashesTheUidAlone)
{
    EXPECT_EQ(SHA1_encrypted(uidSampleUid, ""), "0CA2EADB529AC2E63ABF9B4AE3DF8EE121F10547");
    EXPECT_EQ(sha256_encrypted(uidSampleUid, ""),
              "55C53F5D490297900CEFA825D0C8E8E9532EE8A118ABE7D8570762CD38BE9818");
    // Unlike MD5 the key's own length counts: a trailing zero byte changes it.
    EXPECT_NE(SHA1_encrypted(uidSampleUid, std::string("\0", 1)), SHA1_encrypted(uidSampleUid, ""));
    // A Chinese key goes in as its GBK bytes.
    EXPECT_EQ(sha256_encrypted(uidSampleUid, sysTochar("钥匙")),
              "2FC43AD55E0F8E69A4C870D67C1D9A3049315B03E037E65815F5FB4124637D61");
}

TEST(UidDerive, XorsRepeatsTheKey)
{
    // Worked values: 0x11 ^ 0x0F = 0x1E for the one-byte key. With three key bytes, UID byte 3
    // meets key[0] again: 0x33 ^ 0x01 = 0x32.
    const uint8_t uid[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    struct Case {
        std::string key, want;
    } cases[] = {
        {"\x0F", "0F1E2D3C4B5A6978"},                                 // one byte meets every UID byte
        {"\x01\x02\x03", "0113213246566775"},                         // key[0], key[1], key[2], key[0], ...
        {"\x80\x81\x82\x83\x84\x85\x86\x87", "8090A0B0C0D0E0F0"},     // each UID byte its own key byte
        {"\x80\x81\x82\x83\x84\x85\x86\x87\xFF", "8090A0B0C0D0E0F0"}, // past 8 bytes nothing counts
        {"", ""},                                                     // no key: an empty result, no failure
    };
    for (const Case& c : cases)
        EXPECT_EQ(XORS_encrypted(uid, c.key), c.want) << c.key.size();
}

TEST(UidDerive, ResultsAreGroupedInPairs)
{
    EXPECT_EQ(str_ge("0A1B"), "0A 1B ");
    // An odd last digit forms a group of its own, and each group, the last included, is followed
    // by a space.
    EXPECT_EQ(str_ge("ABC"), "AB C ");
    EXPECT_EQ(str_ge(""), "");
    const std::string grouped = str_ge(sha256_encrypted(uidSampleUid, "key"));
    // 64 hex digits make 32 pairs of three characters each, 96 in all, which stays below the 128
    // limit.
    EXPECT_EQ(grouped.size(), 96u);
    for (size_t i = 0; i < grouped.size(); i += 3)
        EXPECT_EQ(grouped[i + 2], ' ') << i;
    EXPECT_EQ(str_ge(std::string(200, 'F')).size(), 126u); // 42 whole pairs within 128
    EXPECT_EQ(bytes_to_hex_string(uidSampleUid, 8), "0123456789ABCDEF");
}

TEST(UidDerive, AnUnobtainableBufferGivesMemoryError)
{
    uid_set_buffer_alloc(noMemory);
    EXPECT_EQ(MD5_encrypted(uidSampleUid, "k"), "MEMORY_ERROR");
    EXPECT_EQ(SHA1_encrypted(uidSampleUid, "k"), "MEMORY_ERROR");
    EXPECT_EQ(sha256_encrypted(uidSampleUid, "k"), "MEMORY_ERROR");
    EXPECT_EQ(XORS_encrypted(uidSampleUid, "k").size(), 16u) << "XORS needs no buffer";
    // A null pointer brings back the normal allocator, as the next line proves. Without this,
    // tests that run later in the same process would get MEMORY_ERROR.
    uid_set_buffer_alloc(nullptr);
    EXPECT_EQ(SHA1_encrypted(uidSampleUid, "").size(), 40u);
}

TEST(UidDerive, ModeNames)
{
    UidMode m;
    // ASSERT rather than EXPECT, since m has no value until a name is recognised and the next line
    // reads it.
    ASSERT_TRUE(uidModeFromName("sha256", m));
    EXPECT_EQ(m, UidMode::sha256);
    ASSERT_TRUE(uidModeFromName("XORS", m));
    EXPECT_EQ(m, UidMode::xors);
    EXPECT_FALSE(uidModeFromName("COPY", m));
    // The beginning of a mode name is not enough.
    EXPECT_FALSE(uidModeFromName("SHA", m));
}

TEST(UidSettings, FlagsAndLockRelease)
{
    wusb_def w{};
    uid_set_enable(w, true);
    uid_set_key_is_hex(w, true);
    uid_set_lock(w, true);
    // Reads the structure as bytes, so the test fixes the stored positions of the flags and not
    // just that setters and getters agree.
    const auto* raw = reinterpret_cast<const uint8_t*>(&w);
    EXPECT_EQ(raw[972], 1);
    EXPECT_EQ(raw[973], 1);
    EXPECT_EQ(raw[977], 1);
    UidControls c = uid_controls(w);
    EXPECT_TRUE(c.enabled && c.keyIsHex && c.locked);
    // Marks the first and last bytes of the 128-byte block, 968 and 1095, and the byte just behind
    // it, to show that the release clears the whole block and no more.
    w.uidSettings[0] = 0x55;
    w.uidSettings[127] = 0x66;
    w.unused1096[0] = 0x77;
    uid_release_lock(w);
    for (size_t i = 968; i < 1096; ++i)
        EXPECT_EQ(raw[i], 0) << i;
    EXPECT_EQ(raw[1096], 0x77) << "the block ends at 1095";
    c = uid_controls(w);
    EXPECT_FALSE(c.enabled || c.keyIsHex || c.locked);
}
