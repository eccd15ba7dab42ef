/*
 * Checks that a checksum list is accepted only with a signature made by the given key, that the
 * built-in key equals the one in the resources, and that armored text is decoded. Throwaway keys
 * sign the list, and the real gpgv verifies it in a work folder. Tests skip themselves when gpgv,
 * gpg or a test key is not available.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Resolver/Store/ChecksumSignature.hpp"
#include "Resolver/Store/EngineSigningKey.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSigningKey.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;
namespace ChecksumSignature = resolver::ChecksumSignature;
using testsupport::readFile;

namespace {

const std::string list = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  yt-dlp_linux.zip\n";

} // namespace

TEST(EngineSignature, ListSignedWithTheKeyVerifiesAndNothingElseDoes)
{
    if (!fs::exists(ChecksumSignature::gpgv))
        GTEST_SKIP() << "gpgv is not installed (package gpgv)";
    testsupport::TestSigningKey key;
    if (!key.available())
        GTEST_SKIP() << key.problem();
    // A second working key gives a signature that is well formed but comes from the wrong signer.
    testsupport::TestSigningKey other;
    ASSERT_TRUE(other.available()) << other.problem();
    testsupport::TempDir work;

    const auto signature = key.sign(list);
    ASSERT_FALSE(signature.empty());
    // Each call shares one work folder, so the check for emptiness at the end covers the failed
    // runs as well as the good one.
    const auto verify = [&](std::string l, std::string s, std::string k) {
        return testsupport::run(ChecksumSignature::verify(std::move(l), std::move(s), std::move(k), work.path()));
    };
    const auto good = verify(list, signature, key.publicKey());
    EXPECT_TRUE(good) << (good ? "" : good.error());

    auto changed = list;
    // The first digit goes from "e" to "f", so the list still looks valid and only the signature
    // can show the change.
    changed[0] = 'f';
    EXPECT_FALSE(verify(changed, signature, key.publicKey())) << "a changed byte";
    EXPECT_FALSE(verify(list, other.sign(list), key.publicKey())) << "another key's signature";
    const auto none = verify(list, "", key.publicKey());
    ASSERT_FALSE(none);
    // An empty signature has a message of its own, which tells an absent signature from a wrong
    // one.
    EXPECT_EQ(none.error(), "no signature");
    EXPECT_FALSE(verify(list, "garbage", key.publicKey()));
    EXPECT_FALSE(verify(list, signature, "not a key"));
    // This is a real key that did not sign the list, unlike the unreadable key text one line up.
    EXPECT_FALSE(verify(list, signature, std::string(resolver::EngineSigningKey::builtIn()))) << "the built-in key";
    EXPECT_TRUE(fs::is_empty(work.path())) << "work files are removed";
}

TEST(EngineSignature, BuiltInKeyIsTheEngineProjectsKey)
{
    // The comparison is byte for byte, so an edit to the resource has to reach the built-in copy
    // too.
    const auto resource = readFile(fs::path(VARDLE_SOURCE_DIR) / "Resources" / "yt-dlp-signing-key.asc");
    ASSERT_FALSE(resource.empty());
    EXPECT_EQ(std::string(resolver::EngineSigningKey::builtIn()), resource) << "the default build setting";
    ASSERT_TRUE(ChecksumSignature::dearmor(resource));

    if (!fs::exists("/usr/bin/gpg"))
        GTEST_SKIP() << "gpg is not installed (package gnupg)";
    // An empty home folder keeps the user's own keyring and settings out of the result.
    testsupport::TempDir home;
    const auto result = testsupport::run(
        core::Subprocess::run("/usr/bin/gpg",
                              {"--homedir", home.path().string(), "--batch", "--with-colons", "--show-keys",
                               (fs::path(VARDLE_SOURCE_DIR) / "Resources" / "yt-dlp-signing-key.asc").string()},
                              {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}}, std::chrono::seconds(30)));
    ASSERT_TRUE(result && result->succeeded()) << (result ? result->stderrString() : "");
    // In gpg's colon format the fingerprint is the tenth field of an "fpr" record, hence the run
    // of empty fields before it.
    EXPECT_NE(result->stdout.find("fpr:::::::::AC0CBBE6848D6A873464AF4E57CF65933B5A7581:"), std::string::npos)
        << result->stdout;
}

TEST(EngineSignature, Dearmor)
{
    EXPECT_FALSE(ChecksumSignature::dearmor(""));
    // Without an END line the block counts as cut off, even though its body is valid Base64.
    EXPECT_FALSE(ChecksumSignature::dearmor("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nAAAA\n"));
    // Header lines up to the blank line are skipped and the body lines are joined: "aGVs" gives
    // "hel" and "bG8=" gives "lo". The "=abcd" line is not part of the data.
    EXPECT_EQ(ChecksumSignature::dearmor("-----BEGIN PGP PUBLIC KEY BLOCK-----\nComment: x\n\naGVs\nbG8=\n=abcd\n"
                                         "-----END PGP PUBLIC KEY BLOCK-----\n"),
              "hello");
    EXPECT_FALSE(ChecksumSignature::dearmor("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n!!!!\n=abcd\n-----END"));
}
