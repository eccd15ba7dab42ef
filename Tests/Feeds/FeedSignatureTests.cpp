/*
 * Checks the text forms of feed keys and signatures, verification against a trust list, and the
 * address a signature is fetched from. Signatures are made in three ways: by calling libsodium
 * directly, through FeedSigningKey, and with the openssl command line, so the code is also
 * measured against a separate implementation. Key pairs are created per test, while the signed
 * fixture pins files stored on disk. The cases share one small body, because a signature covers
 * bytes and does not need a complete feed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sodium.h>

#include "Feeds/Base64.hpp"
#include "Feeds/FeedEndpoint.hpp"
#include "Feeds/FeedSignature.hpp"
#include "Feeds/FeedSigningKey.hpp"
#include "Feeds/FeedTrust.hpp"
#include "FeedsTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace feeds;
using feedtests::readFile;
using feedtests::writeFile;

namespace {

// Signs by calling libsodium directly, so the verification tests do not depend on FeedSigningKey
// being right.
struct SodiumPair {
    FeedPublicKey publicKey;
    std::string secret; // libsodium's 64-byte form

    static SodiumPair make()
    {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        return {*FeedPublicKey::fromRaw(std::string(reinterpret_cast<char*>(pk), sizeof pk)),
                std::string(reinterpret_cast<char*>(sk), sizeof sk)};
    }

    // The result is the raw 64-byte form; tests encode it themselves when they need text.
    std::string sign(const std::string& data) const
    {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             reinterpret_cast<const unsigned char*>(secret.data()));
        return signature;
    }
};

const std::string body = R"({"schema":1,"revision":3})";

} // namespace

TEST(FeedPublicKey, TextForms)
{
    auto pair = SodiumPair::make();
    const auto& key = pair.publicKey;
    // 32 bytes are ten groups of three plus two left over: 10 * 4 + 4 = 44 characters, the last
    // one a padding sign.
    EXPECT_EQ(key.base64().size(), 44u);
    EXPECT_EQ(key.base64().back(), '=');
    EXPECT_EQ(key.fileText(), "ed25519-public:" + key.base64() + "\n");
    EXPECT_EQ(FeedPublicKey::fromText(key.fileText()), key);
    // The prefix is optional for public keys and whitespace around the text is trimmed. Whitespace
    // after the prefix or inside the Base64 is refused, as the next two cases show.
    EXPECT_EQ(FeedPublicKey::fromText("  " + key.base64() + "\n"), key);
    EXPECT_EQ(FeedPublicKey::fromText("ed25519-public: " + key.base64()), std::nullopt);
    EXPECT_EQ(FeedPublicKey::fromText(key.base64().substr(0, 20) + "\n" + key.base64().substr(20)), std::nullopt);
    // Correct Base64, but one byte short of a key.
    EXPECT_EQ(FeedPublicKey::fromText(Base64::encode(std::string(31, 'a'))), std::nullopt);
    EXPECT_EQ(FeedPublicKey::fromRaw(std::string(32, '\0')), std::nullopt); // small-order point

    const std::string id = key.keyID();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(key.description(), "ed25519:" + id);

    // Recomputes the ID independently: the first 8 bytes of the SHA-256 of the raw key, as 16
    // lowercase hex digits. The buffer has 17 places because sodium_bin2hex() adds a terminating
    // zero.
    unsigned char digest[crypto_hash_sha256_BYTES];
    auto raw = key.rawRepresentation();
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, digest, 8);
    EXPECT_EQ(id, hex);
}

TEST(FeedSigningKey, TextFormsAndSigning)
{
    FeedSigningKey key;
    EXPECT_TRUE(key.fileText().starts_with("ed25519-private:"));
    auto back = FeedSigningKey::fromText(key.fileText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rawRepresentation(), key.rawRepresentation());
    // Unlike a public key, a private key needs its prefix, so bare Base64 is not taken for one.
    EXPECT_EQ(FeedSigningKey::fromText(Base64::encode(key.rawRepresentation())), std::nullopt);
    EXPECT_EQ(FeedSigningKey::fromRaw(std::string(31, 'x')), std::nullopt);

    auto signature = key.sign(body);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 64u);
    EXPECT_TRUE(key.publicKey()->isValidSignature(*signature, body));
    // One added space is enough to break the signature, as no whitespace is normalised.
    EXPECT_FALSE(key.publicKey()->isValidSignature(*signature, body + " "));
}

TEST(FeedSigningKey, FileIsPrivate)
{
    testsupport::TempDir dir;
    FeedSigningKey key;
    ASSERT_TRUE(key.writeFile(dir / "feed.key"));
    // The struct keyword is required because stat is also the name of a function.
    struct stat info { };
    ASSERT_EQ(::stat((dir / "feed.key").c_str(), &info), 0);
    // The mask drops the file type bits. Owner read and write is the whole permission set, so
    // group and others cannot read the key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FeedSigningKey::fromText(readFile(dir / "feed.key"))->rawRepresentation(), key.rawRepresentation());
}

// A signature file holds either the 64 raw bytes or standard Base64 with optional whitespace
// around it, in at most 1024 bytes.
TEST(FeedSignature, DecodeForms)
{
    auto pair = SodiumPair::make();
    const auto raw = pair.sign(body);
    const auto text = Base64::encode(raw);
    // 64 bytes are 21 groups of three plus one byte: 21 * 4 + 4 = 88 characters.
    ASSERT_EQ(text.size(), 88u);

    struct Case {
        const char* name;
        std::string file;
        bool accepted;
    };
    // Several cases differ from an accepted one in a single respect. 65 bytes also encode to 88
    // characters, so text length alone cannot catch them, and the URL-safe case has 88 characters
    // as well, which leaves its alphabet as the fault. The size limit counts whitespace: 88 + 936
    // = 1024 passes and 88 + 937 = 1025 does not.
    const std::vector<Case> cases{
        {"raw", raw, true},
        {"base64 with line feed", text + "\n", true},
        {"base64 surrounded by whitespace", "\r\n\t " + text + " \n\n", true},
        {"line break inside", text.substr(0, 40) + "\n" + text.substr(40), false},
        {"space inside", text.substr(0, 40) + " " + text.substr(40), false},
        {"63 bytes", Base64::encode(raw.substr(0, 63)), false},
        {"65 bytes", Base64::encode(raw + "x"), false},
        {"1025 bytes", text + std::string(1025 - text.size(), ' '), false},
        {"1024 bytes mostly whitespace", text + std::string(1024 - text.size(), '\n'), true},
        {"invalid UTF-8", text + "\xff\n", false},
        {"URL-safe alphabet", std::string(86, '-') + "==", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        auto decoded = FeedSignature::decode(c.file);
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.name;
        if (decoded) {
            EXPECT_EQ(*decoded, raw) << c.name;
        }
    }
}

// verify() returns the key that matched, not just a yes or no. The signer is second in the list,
// so a search that stopped at the first key would fail here.
TEST(FeedSignature, VerifyAgainstTrust)
{
    auto first = SodiumPair::make();
    auto second = SodiumPair::make();
    const auto signature = second.sign(body);
    FeedTrust trust({first.publicKey, second.publicKey});

    EXPECT_EQ(FeedSignature::verify(signature, body, trust), second.publicKey);
    EXPECT_EQ(FeedSignature::verify(Base64::encode(signature) + "\n", body, trust), second.publicKey);

    std::string tampered = body;
    // Flips a single bit of the body; the signature is altered in the same way below.
    tampered[5] ^= 1;
    EXPECT_EQ(FeedSignature::verify(signature, tampered, trust), std::nullopt);
    std::string flipped = signature;
    flipped[10] ^= 0x40;
    EXPECT_EQ(FeedSignature::verify(flipped, body, trust), std::nullopt);
    EXPECT_EQ(FeedSignature::verify(signature, body, FeedTrust({first.publicKey})), std::nullopt);
    // An empty trust list matches nothing, so a build without keys accepts no feed.
    EXPECT_EQ(FeedSignature::verify(signature, body, FeedTrust()), std::nullopt);
    // The direct check wants exactly 64 bytes, neither cut short nor extended.
    EXPECT_FALSE(second.publicKey.isValidSignature(signature.substr(0, 63), body));
    EXPECT_FALSE(second.publicKey.isValidSignature(signature + "x", body));
}

// Unreadable entries are skipped without an error, and a key given in two text forms counts once.
// Four entries therefore give two keys, in order of first appearance.
TEST(FeedTrust, BuildsWithoutRepeats)
{
    auto pair = SodiumPair::make();
    auto other = SodiumPair::make();
    auto trust = FeedTrust::fromBase64Keys(
        {pair.publicKey.fileText(), pair.publicKey.base64(), "not base64!", other.publicKey.base64()});
    ASSERT_EQ(trust.keys().size(), 2u);
    EXPECT_EQ(trust.keys()[0], pair.publicKey);
    EXPECT_EQ(trust.keys()[1], other.publicKey);
    EXPECT_TRUE(FeedTrust::fromBase64Keys({"nope"}).isEmpty());
    EXPECT_EQ(trust, FeedTrust({pair.publicKey, other.publicKey, pair.publicKey}));
}

TEST(FeedTrust, ProductionAnchor)
{
    // Both the list of texts and the parsed trust must hold one key, so an entry that does not
    // parse shows up here.
    ASSERT_EQ(FeedTrust::productionKeys().size(), 1u);
    EXPECT_EQ(FeedTrust::productionKeys()[0].size(), 44u);
    ASSERT_EQ(FeedTrust::production().keys().size(), 1u);
    EXPECT_EQ(FeedTrust::embedded(), FeedTrust::production());

    // A key made here (like any test key) is refused by the production trust.
    FeedSigningKey testKey;
    EXPECT_EQ(FeedSignature::verify(*testKey.sign(body), body, FeedTrust::production()), std::nullopt);
}

// The signatures come from a second implementation: openssl signs, libsodium verifies.
TEST(FeedSignature, VerifiesOpenSSLSignatures)
{
    testsupport::TempDir dir;
    const auto key = dir / "publisher.pem";
    const auto feed = dir / "feed.json";
    writeFile(feed, readFile(testsupport::fixture("feed.json")));
    // The umask makes the private key file readable by its owner alone. The paths stand in single
    // quotes, so they must not contain one.
    ASSERT_TRUE(feedtests::run("umask 077 && openssl genpkey -algorithm ed25519 -out '" + key.string() + "'"));
    // With -rawin openssl signs the message itself and not a digest made beforehand, which is what
    // libsodium expects to verify.
    ASSERT_TRUE(feedtests::run("openssl pkeyutl -sign -rawin -inkey '" + key.string() + "' -in '" + feed.string()
                               + "' -out '" + (dir / "feed.json.sig").string() + "'"));
    ASSERT_TRUE(feedtests::run("openssl pkey -in '" + key.string() + "' -pubout -outform DER -out '"
                               + (dir / "public.der").string() + "'"));
    ASSERT_TRUE(feedtests::run("openssl pkey -in '" + key.string() + "' -outform DER -out '"
                               + (dir / "private.der").string() + "'"));

    const auto der = readFile(dir / "public.der");
    ASSERT_GE(der.size(), 32u);
    // The DER form of an Ed25519 public key ends with the 32 raw key bytes, so cutting off the
    // header needs no ASN.1 parser.
    auto publicKey = FeedPublicKey::fromRaw(der.substr(der.size() - 32));
    ASSERT_TRUE(publicKey);
    const FeedTrust trust({*publicKey});
    const auto data = readFile(feed);
    const auto raw = readFile(dir / "feed.json.sig");
    ASSERT_EQ(raw.size(), 64u);

    EXPECT_EQ(FeedSignature::verify(raw, data, trust), publicKey);
    EXPECT_EQ(FeedSignature::verify(Base64::encode(raw) + "\n", data, trust), publicKey);
    std::string changed = data;
    changed[changed.size() / 2] ^= 1;
    EXPECT_EQ(FeedSignature::verify(raw, changed, trust), std::nullopt);
    // 64 + 961 = 1025 bytes, one more than the size limit, even though the file begins with a good
    // signature.
    EXPECT_EQ(FeedSignature::verify(raw + std::string(1025 - 64, 'A'), data, trust), std::nullopt);
    const auto text = Base64::encode(raw);
    EXPECT_EQ(FeedSignature::verify(text.substr(0, 44) + "\n" + text.substr(44), data, trust), std::nullopt);

    // Both implementations derive the same signature from the same private key.
    const auto privateDer = readFile(dir / "private.der");
    // The private DER form likewise ends with the 32-byte seed, which is the raw form that
    // FeedSigningKey reads.
    auto signingKey = FeedSigningKey::fromRaw(privateDer.substr(privateDer.size() - 32));
    ASSERT_TRUE(signingKey);
    EXPECT_EQ(signingKey->publicKey(), publicKey);
    EXPECT_EQ(*signingKey->sign(data), raw); // Ed25519 signatures are deterministic

    // And openssl accepts what libsodium signs.
    writeFile(dir / "ours.sig", *signingKey->sign(data));
    // openssl reports the outcome in its exit status, so its text output can be dropped.
    EXPECT_TRUE(feedtests::run("openssl pkeyutl -verify -rawin -pubin -keyform DER -inkey '"
                               + (dir / "public.der").string() + "' -in '" + feed.string() + "' -sigfile '"
                               + (dir / "ours.sig").string() + "' >/dev/null"));
}

// The signatures are stored beside the data, so any edit to the fixture's feed.json, even a
// changed line ending, means signing it again. The extra newline below shows this.
TEST(FeedSignature, SignedFixtureVerifies)
{
    const auto folder = testsupport::fixture("signed-feed");
    auto trust = FeedTrust::fromBase64Keys({readFile(folder / "publisher.pub")});
    // Guards the keys()[0] accesses below, since an unreadable key file would give an empty list.
    ASSERT_FALSE(trust.isEmpty());
    const auto data = readFile(folder / "feed.json");
    EXPECT_EQ(FeedSignature::verify(readFile(folder / "feed.json.sig"), data, trust), trust.keys()[0]);
    EXPECT_EQ(FeedSignature::verify(readFile(folder / "feed.json.sig.b64"), data, trust), trust.keys()[0]);
    EXPECT_EQ(FeedSignature::verify(readFile(folder / "feed.json.sig"), data + "\n", trust), std::nullopt);
    EXPECT_EQ(FeedSignature::verify(readFile(folder / "feed.json.sig"), data, FeedTrust::production()), std::nullopt);
}

// The endpoint is fixed in this build: setting the environment variable neither redirects the feed
// nor switches it off.
TEST(FeedEndpoint, ProductionAndSignatureURL)
{
    EXPECT_TRUE(FeedEndpoint::production().starts_with("https://"));
    EXPECT_TRUE(FeedEndpoint::production().ends_with("/feed.json"));
    EXPECT_EQ(FeedEndpoint::signatureURL(FeedEndpoint::production()), FeedEndpoint::production() + ".sig");
    core::Environment environment{{std::string(FeedEndpoint::environmentKey), "https://elsewhere.example/feed.json"}};
    EXPECT_EQ(FeedEndpoint::resolve(environment), FeedEndpoint::production());
    EXPECT_FALSE(FeedEndpoint::isSwitchedOff(environment));
    EXPECT_FALSE(FeedEndpoint::allowsLoopbackHTTP);

    // The suffix goes on the path, and the query and fragment are dropped, so the result still
    // names a file.
    EXPECT_EQ(FeedEndpoint::signatureURL("https://feeds.example.org/v1/feed.json?x=1#top"),
              "https://feeds.example.org/v1/feed.json.sig");
    // Without a file name at the end of the path there is nothing to add the suffix to, so there
    // is no signature address. A malformed host gives none either.
    EXPECT_EQ(FeedEndpoint::signatureURL("https://feeds.example.org/v1/"), std::nullopt);
    EXPECT_EQ(FeedEndpoint::signatureURL("https://feeds.example.org"), std::nullopt);
    EXPECT_EQ(FeedEndpoint::signatureURL("https://bad host/feed.json"), std::nullopt);
}
