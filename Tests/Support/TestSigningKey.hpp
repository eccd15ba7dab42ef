// A throw-away OpenPGP signing key for tests, made with `gpg --batch --quick-gen-key` in a private
// home (never the built-in engine key). Skip the test when `available()` is false.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    bool available() const { return !publicKey_.empty(); }
    // Why the key could not be made.
    const std::string& problem() const { return problem_; }
    // The ASCII-armoured public key block.
    const std::string& publicKey() const { return publicKey_; }
    // A binary detached signature of the bytes; empty on failure.
    std::string sign(std::string_view bytes) const;

private:
    std::filesystem::path home_;
    std::string publicKey_;
    std::string problem_;
};

} // namespace testsupport
