/*
 * Makes a signing key in a temporary gpg home of its own, exports the public half and signs bytes
 * by running gpg. The constructor records a failed gpg step in problem_ and stops; publicKey_ is
 * set last, so available() holds only after every step has succeeded, and sign() checks it first.
 */
#include "Support/TestSigningKey.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Core/Subprocess.hpp"
#include <qcoro/qcorotask.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Blocks until gpg has ended. The home is given both as an option and in the environment, which
// keeps the user's own keyring out of it.
core::SubprocessOutcome gpg(const fs::path& home, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--homedir", home.string(), "--batch", "--no-tty"});
    return QCoro::waitFor(core::Subprocess::run(
        "/usr/bin/gpg", std::move(arguments),
        {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"GNUPGHOME", home.string()}}, std::chrono::seconds(60)));
}

} // namespace

TestSigningKey::TestSigningKey()
{
    if (!fs::exists("/usr/bin/gpg")) {
        problem_ = "gpg is not installed (package gnupg)";
        return;
    }
    // A short path: gpg-agent's socket lives in the home when /run/user has no folder for us.
    std::string pattern = "/tmp/vardle-gpg-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        problem_ = "mkdtemp failed";
        return;
    }
    home_ = pattern;
    fs::permissions(home_, fs::perms::owner_all);
    // Loopback mode takes the passphrase from the command line; a pinentry prompt would have
    // nobody to answer it.
    const auto made = gpg(home_, {"--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
                                  "Vardle Test <test@vardle.invalid>", "ed25519", "sign", "never"});
    if (!made || !made->succeeded()) {
        problem_ = "gpg --quick-gen-key failed: " + (made ? made->stderrString() : made.error().description());
        return;
    }
    const auto exported = gpg(home_, {"--armor", "--export"});
    if (!exported || !exported->succeeded() || exported->stdout.empty()) {
        problem_ = "gpg --export failed";
        return;
    }
    publicKey_ = exported->stdout;
}

// An empty home_ means no folder was made. Otherwise the agent is stopped first, since it runs in
// the background and would outlive its home.
TestSigningKey::~TestSigningKey()
{
    if (home_.empty())
        return;
    QCoro::waitFor(core::Subprocess::run("/usr/bin/gpgconf", {"--homedir", home_.string(), "--kill", "gpg-agent"},
                                         {{"PATH", "/usr/bin:/bin"}, {"GNUPGHOME", home_.string()}},
                                         std::chrono::seconds(20)));
    std::error_code ignored;
    fs::remove_all(home_, ignored);
}

// Every call reuses the same two file names in the home, so calls on one key must not overlap.
std::string TestSigningKey::sign(std::string_view bytes) const
{
    if (!available())
        return {};
    const auto data = home_ / "data";
    const auto signature = home_ / "data.sig";
    // The temporary stream closes at the end of this statement, so the data is on file before gpg
    // reads it.
    std::ofstream(data, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code ignored;
    fs::remove(signature, ignored);
    const auto signed_ = gpg(home_, {"--yes", "--pinentry-mode", "loopback", "--passphrase", "", "--detach-sign",
                                     "--output", signature.string(), data.string()});
    if (!signed_ || !signed_->succeeded())
        return {};
    std::ifstream in(signature, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace testsupport
