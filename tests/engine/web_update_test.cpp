// SPDX-License-Identifier: GPL-3.0-or-later
// The web update check's page scanners, version rules and signature check,
// from small hand-made pages.
#include "engine/web_update.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds small pages, signatures and manifests from memory to the update check, so nothing is
// fetched. link and upload write one HTML entry each, and the scan helpers run a scanner over a
// page and return the record it filled. The step tests then follow the chain from the company page
// to the download page and on to the installer's path. The signature and manifest tests make a new
// Ed25519 key on each run and pass its public half as hex; the last test feeds an installer piece
// by piece.
mainpage_def companyScan(const std::string& page)
{
    mainpage_def m;
    webScanCompanyPage(reinterpret_cast<const uint8_t*>(page.data()), page.size(), m);
    return m;
}
mainpage_def downloadScan(const std::string& page)
{
    mainpage_def m;
    webScanDownloadPage(reinterpret_cast<const uint8_t*>(page.data()), page.size(), m);
    return m;
}
std::vector<std::string> names(const mainpage_def& m)
{
    std::vector<std::string> out;
    // entryCount bounds the valid slots of linkNames; slots past it are not read.
    for (uint32_t i = 0; i < m.entryCount; ++i)
        out.push_back(m.linkNames[i]);
    return out;
}
std::string link(const std::string& target, const std::string& title)
{
    // The scanner stores only what follows the folder, so a test expects 123.html and not the full
    // path.
    return "<li><a href=\"/gongsimianmao/" + target + "\" title=\"" + title + "\">x</a></li>\n";
}
// The link gets a fixed 20 in front of target, which the scanner leaves out of the stored name.
// between sets the distance from the closing quote to the product text.
std::string upload(const std::string& target, const std::string& between, const std::string& text)
{
    return "<p><a href=\"/uploads/allimg/20" + target + "\">" + between + text + "</a></p>\n";
}

TEST(WebUpdate, VersionRules)
{
    // The point is dropped and the digits are read as one number, so 4.47 becomes 447 and versions
    // compare as integers.
    EXPECT_EQ(webVersionOf("4.47"), 447u);
    EXPECT_EQ(webVersionOf("4.50"), 450u);
    EXPECT_EQ(webVersionOf("1234"), 1234u);
    // Zero stands for text that is not a version, so it can never count as newer.
    EXPECT_EQ(webVersionOf("4.4x"), 0u);
    EXPECT_EQ(webVersionOf("4..7"), 0u);
    EXPECT_EQ(webVersionOf("...."), 0u);
    // Digits earlier in the title, as in X2 or 1GBIT, must not be taken for the version.
    EXPECT_EQ(webProgramVersion("TORVA-X2 [1GBIT] V4.47"), 447u);
    EXPECT_EQ(webProgramVersion("V4"), 0u);
}

TEST(WebUpdate, CompanyPageEntriesAndTheirBounds)
{
    // The target limit is traced on both sides: 26 letters and .html make 31 bytes and are kept,
    // 27 make 32 and the entry is dropped. A first byte of # or a quote drops the entry too, while
    // the digit in 123.html is accepted. The last two pages stop in mid-link, where the scanner
    // has to respect the page size.
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> names;
    } cases[] = {
        {"plain", link("123.html", "TORVA32 FLASH V4.50"), {"123.html"}},
        {"target starts with a letter", link("news/a.html", "t"), {"news/a.html"}},
        {"target starts with a byte below 65", link("#a.html", "t") + link("\"", "t"), {}},
        {"31-byte target", link(std::string(26, 'a') + ".html", "t"), {std::string(26, 'a') + ".html"}},
        {"32-byte target", link(std::string(27, 'a') + ".html", "t"), {}},
        {"title quote beyond 256 bytes", link("1.html", std::string(256, 'T')), {}},
        {"page ends after the path", "<a href=\"/gongsimianmao/", {}},
        {"page ends in the target", "<a href=\"/gongsimianmao/12", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(companyScan(c.page)), c.names) << c.what;

    // A title is stored up to 127 bytes; at most ten entries.
    std::string page;
    // Titles of 255 bytes are still within reach of the quote search, so they are cut on storing
    // and not dropped. Each entry has its own letter, and the eleventh finds no slot.
    for (int i = 0; i < 11; ++i)
        page += link(std::to_string(i) + ".html", std::string(255, 'A' + i));
    mainpage_def m = companyScan(page);
    EXPECT_EQ(m.entryCount, 10u);
    // Index 9 is the tenth entry, whose letter is A + 9 = J.
    EXPECT_EQ(std::string(m.linkTexts[9]), std::string(127, 'J'));
    EXPECT_EQ(std::string(m.linkNames[9]), "9.html");
}

TEST(WebUpdate, CompanyPageBestVersionIsTheFirstOfTheHighest)
{
    mainpage_def m =
        companyScan(link("a.html", "Other V9.99") + link("b.html", "TORVA32 FLASH V4.50") +
                    link("c.html", "TORVA32 FLASH V4.52") + link("d.html", "TORVA32 FLASH V4.52") +
                    link("e.html", "TORVA32 FLASH Vx.yz"));
    EXPECT_EQ(m.entryCount, 5u);
    // The first link is stored as an entry but is not a match, so its 9.99 cannot win. The last
    // one matches by name although its version reads as 0.
    EXPECT_EQ(m.matchCount, 4u);
    // Match indexes point into the entry list: the first match is b.html, entry 1.
    EXPECT_EQ(m.matchIndexes[0], 1u);
    EXPECT_EQ(m.matchVersions[0], 450u);
    EXPECT_EQ(m.matchVersions[3], 0u);
    EXPECT_EQ(m.bestVersion, 452u);
    // c.html and d.html both carry 452, and the earlier one wins. The index counts entries, so
    // c.html is 2 although it is the second match.
    EXPECT_EQ(m.bestIndex, 2u);
}

TEST(WebUpdate, DownloadPageEntriesAndTheirBounds)
{
    const std::string text = "TORVA32 FLASH 4.48.exe";
    // The bounds are traced by length: 59 letters and .exe make 63 bytes and are kept, 60 make 64
    // and are dropped. For the distance, the > counts too, so 59 spaces put the product text 60
    // bytes after the quote. In the last case 13 + 260 = 273 bytes come before the next <, more
    // than the 256 searched.
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> names;
    } cases[] = {
        {"plain", upload("230101/a.exe", "", text), {"230101/a.exe"}},
        {".rar dropped, the next kept",
         upload("230101/a.rar", "", text) + upload("230101/b.exe", "", text),
         {"230101/b.exe"}},
        {"63-byte target", upload(std::string(59, 'a') + ".exe", "", text), {std::string(59, 'a') + ".exe"}},
        {"64-byte target", upload(std::string(60, 'a') + ".exe", "", text), {}},
        {"product text 60 bytes after the quote", upload("1.exe", std::string(59, ' '), text), {"1.exe"}},
        {"61 bytes after the quote", upload("1.exe", std::string(60, ' '), text), {}},
        {"no product text: the scan ends",
         upload("1.exe", "", "other") + "<a href=\"/uploads/allimg/202.exe\">",
         {}},
        {"no '<' within 256 bytes", upload("1.exe", "", "TORVA32 FLASH" + std::string(260, 'x')), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(downloadScan(c.page)), c.names) << c.what;

    // Installers of either extension compete by version, so the second entry wins with 451.
    mainpage_def m = downloadScan(upload("1/a.exe", "", "TORVA32 FLASH 4.48.exe") +
                                  upload("1/b.deb", "", "TORVA32 FLASH 4.51.deb"));
    EXPECT_EQ(m.bestVersion, 451u);
    EXPECT_EQ(m.bestIndex, 1u);
}

TEST(WebUpdate, StepsGoOnOnlyForANewerVersionAndAPlainLink)
{
    auto company = [](const std::string& page, uint32_t version) {
        // version is that of the running program; a page leads on only if it offers a higher one.
        return webAfterCompanyPage(reinterpret_cast<const uint8_t*>(page.data()), page.size(), version);
    };
    WebStep s = company(link("9.html", "TORVA32 FLASH V4.50"), 447);
    EXPECT_TRUE(s.goOn);
    EXPECT_EQ(s.nextPath, "/gongsimianmao/9.html");
    EXPECT_EQ(s.lines, (std::vector<std::string>{"9.html", "TORVA32 FLASH V4.50"}));
    EXPECT_FALSE(company(link("9.html", "TORVA32 FLASH V4.47"), 447).goOn);
    EXPECT_FALSE(company(link("9.html", "TORVA32 FLASH V4.46"), 447).goOn);
    EXPECT_FALSE(company("<html></html>", 447).goOn);
    // The two dots make the link refused. That is a failure only when a newer version lies behind
    // it, as the 4.47 page below shows.
    s = company(link("a..b", "TORVA32 FLASH V4.50"), 447);
    EXPECT_FALSE(s.goOn);
    EXPECT_TRUE(s.failed) << "a newer version behind a refused link is a failure";
    EXPECT_FALSE(s.why.empty());
    EXPECT_FALSE(company(link("a..b", "TORVA32 FLASH V4.47"), 447).failed) << "nothing newer is refused";

    auto download = [](const std::string& page, uint32_t version) {
        return webAfterDownloadPage(reinterpret_cast<const uint8_t*>(page.data()), page.size(), version);
    };
    s = download(upload("230101/t.deb", "", "TORVA32 FLASH 4.48.deb"), 447);
    EXPECT_TRUE(s.goOn);
    // The 20 that the scanner left out is put back in front of 230101.
    EXPECT_EQ(s.nextPath, "/uploads/allimg/20230101/t.deb");
    EXPECT_EQ(webInstallerExtension(s.nextPath), ".deb");
    EXPECT_FALSE(download(upload("230101/t.deb", "", "TORVA32 FLASH 4.47.deb"), 447).goOn);
    s = download(upload("230101/t@x.deb", "", "TORVA32 FLASH 4.48.deb"), 447);
    EXPECT_FALSE(s.goOn);
    EXPECT_TRUE(s.failed);
    // A company page without entries just ends the check, but the download page is reached only
    // after a newer version was announced, so an empty one is a failure.
    EXPECT_TRUE(download("<html></html>", 447).failed) << "the promised installer is not there";

    for (const char* bad : {"", "a//b", "../a", "a b", "a:b", "a?b", "%2e"})
        EXPECT_FALSE(webLinkIsSafe(bad)) << bad;
    EXPECT_TRUE(webLinkIsSafe("230101/TORVA32_4-48.exe"));
    EXPECT_EQ(webInstallerExtension("a/b"), "");
    // A point in a folder name does not start an extension; only the last path part counts.
    EXPECT_EQ(webInstallerExtension("a.b/c"), "");
}

TEST(WebUpdate, Ed25519SignatureOfTheWholeFile)
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    ASSERT_TRUE(kctx);
    ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
    EVP_PKEY_CTX_free(kctx);
    uint8_t pub[32];
    size_t pubLen = sizeof pub;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, pub, &pubLen), 1);
    std::string hex;
    for (uint8_t b : pub) {
        // Two hex digits and the terminating zero that snprintf writes.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    std::vector<uint8_t> data(100000, 0x5A);
    std::vector<uint8_t> sig(64);
    size_t sigLen = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the type is null, and the message has to be signed in
    // one EVP_DigestSign call.
    ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
    ASSERT_EQ(EVP_DigestSign(ctx, sig.data(), &sigLen, data.data(), data.size()), 1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);

    EXPECT_EQ(webCheckSignature(data, sig, hex), WebSignature::ok);
    // One byte less at the end is enough for a mismatch, which shows that the signature covers the
    // file to its last byte.
    std::vector<uint8_t> truncated(data.begin(), data.end() - 1);
    EXPECT_EQ(webCheckSignature(truncated, sig, hex), WebSignature::mismatch);
    std::vector<uint8_t> flipped = sig;
    flipped[10] ^= 1;
    EXPECT_EQ(webCheckSignature(data, flipped, hex), WebSignature::mismatch);
    // A signature of the wrong size is reported as such and not as a mismatch.
    EXPECT_EQ(webCheckSignature(data, {}, hex), WebSignature::badLength);
    EXPECT_EQ(webCheckSignature(data, sig, ""), WebSignature::badKey);
    // The length is right at 64 characters, but zz is not hex, so the key is refused before any
    // comparison.
    EXPECT_EQ(webCheckSignature(data, sig, hex.substr(0, 62) + "zz"), WebSignature::badKey);
}

// A manifest signed with a fresh key, from its body.
class Manifest : public ::testing::Test {
  protected:
    // Each test gets its own key pair: key_ signs, hex_ is what check passes as the public key.
    // TearDown frees key_, and a null key from a failed SetUp is harmless there.
    void SetUp() override
    {
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
        ASSERT_EQ(EVP_PKEY_keygen(kctx, &key_), 1);
        EVP_PKEY_CTX_free(kctx);
        uint8_t pub[32];
        size_t n = sizeof pub;
        EVP_PKEY_get_raw_public_key(key_, pub, &n);
        hex_ = hex(pub, n);
    }
    void TearDown() override { EVP_PKEY_free(key_); }
    static std::string hex(const uint8_t* p, size_t n)
    {
        std::string out;
        char two[3];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(two, sizeof two, "%02x", p[i]);
            out += two;
        }
        return out;
    }
    // The signature covers exactly the bytes of body; its own line is appended afterwards and is
    // not part of the signed text. Bodies therefore have to end with a line break.
    std::string sign(const std::string& body) const
    {
        uint8_t sig[64];
        size_t n = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const uint8_t*>(body.data()), body.size());
        EVP_MD_CTX_free(ctx);
        return body + "signature=" + hex(sig, n) + "\n";
    }
    // Expects the installer t.deb and, unless told otherwise, a running version of 447, so a
    // manifest for 4.48 is newer.
    WebManifestResult check(const std::string& text, uint32_t programVersion = 447) const
    {
        return webCheckManifest(reinterpret_cast<const uint8_t*>(text.data()), text.size(), hex_, "t.deb",
                                programVersion);
    }
    // Must stay declared before good, whose initializer uses it. Two a digits make one byte, hence
    // the 0xAA expected below.
    const std::string digest = std::string(64, 'a');
    const std::string good =
        "torva32-update-manifest 1\nname=t.deb\nversion=4.48\nsize=5\nsha256=" + digest + "\n";
    EVP_PKEY* key_ = nullptr;
    std::string hex_;
};

TEST_F(Manifest, FormRules)
{
    const WebManifestResult ok = check(sign(good));
    ASSERT_EQ(ok.check, WebManifestCheck::ok) << ok.line.english;
    EXPECT_EQ(ok.manifest.name, "t.deb");
    EXPECT_EQ(ok.manifest.version, 448u);
    EXPECT_EQ(ok.manifest.size, 5u);
    EXPECT_EQ(ok.manifest.sha256[0], 0xAA);
    // Another field order and CRLF line ends are the same manifest.
    EXPECT_EQ(check(sign("torva32-update-manifest 1\r\nsha256=" + digest +
                         "\r\nsize=5\r\nversion=4.48\r\nname=t.deb\r\n"))
                  .check,
              WebManifestCheck::ok);

    // Badly formed bodies are signed too wherever possible, so that the form and not the signature
    // is what refuses them.
    struct Case {
        const char* what;
        std::string text;
        WebManifestCheck want;
    } cases[] = {
        {"unsigned", good, WebManifestCheck::malformed},
        {"short signature", good + "signature=abcd\n", WebManifestCheck::malformed},
        {"other magic",
         sign("torva32-update-manifest 2\nname=t.deb\nversion=4.48\nsize=5\nsha256=" + digest + "\n"),
         WebManifestCheck::malformed},
        {"unknown field", sign(good + "url=https://x/\n"), WebManifestCheck::malformed},
        {"field twice", sign(good + "version=4.49\n"), WebManifestCheck::malformed},
        {"field missing", sign("torva32-update-manifest 1\nname=t.deb\nversion=4.48\nsize=5\n"),
         WebManifestCheck::malformed},
        {"version of another form",
         sign("torva32-update-manifest 1\nname=t.deb\nversion=4.480\nsize=5\nsha256=" + digest + "\n"),
         WebManifestCheck::malformed},
        {"negative size",
         sign("torva32-update-manifest 1\nname=t.deb\nversion=4.48\nsize=-5\nsha256=" + digest + "\n"),
         WebManifestCheck::malformed},
        {"short digest", sign("torva32-update-manifest 1\nname=t.deb\nversion=4.48\nsize=5\nsha256=abc\n"),
         WebManifestCheck::malformed},
        {"larger than the bound", sign(good + std::string(webManifestMaxBytes, '#')),
         WebManifestCheck::malformed},
        {"a byte changed after signing",
         [&] {
             // size= is five characters long, so + 5 lands on the digit. The text stays well
             // formed with size=6, which leaves the signature as the only thing wrong.
             std::string t = sign(good);
             t[t.find("size=5") + 5] = '6';
             return t;
         }(),
         WebManifestCheck::badSignature},
        {"other installer",
         sign("torva32-update-manifest 1\nname=u.deb\nversion=4.48\nsize=5\nsha256=" + digest + "\n"),
         WebManifestCheck::wrongName},
        {"empty installer",
         sign("torva32-update-manifest 1\nname=t.deb\nversion=4.48\nsize=0\nsha256=" + digest + "\n"),
         WebManifestCheck::empty},
        {"over the installer bound",
         sign("torva32-update-manifest 1\nname=t.deb\nversion=4.48\nsize=" +
              std::to_string(webInstallerMaxBytes + 1) + "\nsha256=" + digest + "\n"),
         WebManifestCheck::tooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.text).check, c.want) << c.what << ": " << check(c.text).line.english;
    // The manifest offers 448: an equal version is refused just like an older one.
    EXPECT_EQ(check(sign(good), 448).check, WebManifestCheck::notNewer);
    EXPECT_EQ(check(sign(good), 449).check, WebManifestCheck::notNewer);
    EXPECT_EQ(
        webCheckManifest(reinterpret_cast<const uint8_t*>(good.data()), good.size(), "", "t.deb", 447).check,
        WebManifestCheck::badKey);
}

TEST_F(Manifest, TheInstallerIsCountedAndDigestedAsItArrives)
{
    // SHA-256 of "hello".
    WebManifest m;
    m.name = "t.deb";
    m.version = 448;
    m.size = 5;
    const char* helloDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    // Two hex digits give one byte: the first pair, 2c, becomes 0x2C.
    for (size_t i = 0; i < 32; ++i)
        m.sha256[i] = uint8_t(std::stoi(std::string(helloDigest + 2 * i, 2), nullptr, 16));

    WebInstallerCheck whole(m);
    // The pieces add up across calls: 3 + 2 bytes reach the promised 5, and the digest runs over
    // both in order.
    EXPECT_TRUE(whole.add(reinterpret_cast<const uint8_t*>("hel"), 3));
    EXPECT_TRUE(whole.add(reinterpret_cast<const uint8_t*>("lo"), 2));
    EXPECT_TRUE(whole.finish()) << whole.refusal().english;

    WebInstallerCheck longer(m);
    // The sixth byte exceeds the size of 5, so add refuses at once, and finish must not accept the
    // file afterwards.
    EXPECT_FALSE(longer.add(reinterpret_cast<const uint8_t*>("hello!"), 6));
    EXPECT_FALSE(longer.finish());
    WebInstallerCheck shorter(m);
    // Four bytes break no limit while they arrive; only finish can tell that one is lacking.
    shorter.add(reinterpret_cast<const uint8_t*>("hell"), 4);
    EXPECT_FALSE(shorter.finish());
    WebInstallerCheck other(m);
    // The length is right here, so the digest alone has to catch the difference.
    other.add(reinterpret_cast<const uint8_t*>("jello"), 5);
    EXPECT_FALSE(other.finish());
    EXPECT_EQ(other.refusal().english,
              "download = refused: the installer's SHA-256 differs from its manifest");
    WebInstallerCheck announced(m);
    // The announced length is compared with the manifest before any data arrives: 5 matches, 6
    // does not.
    EXPECT_TRUE(announced.announced(5));
    EXPECT_FALSE(announced.announced(6));
}

} // namespace
