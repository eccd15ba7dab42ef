/*
 * Checks that a checksum list was signed with a given key, by handing both to gpgv. verify has
 * dearmor turn the key text into the binary form a gpgv keyring needs, writes key, list and
 * signature into a fresh work folder, and takes its verdict from the exit status together with the
 * status lines. Failures come back as text in the expected value, and the folder is removed when
 * the coroutine ends, on whichever path.
 */
#include "Resolver/Store/ChecksumSignature.hpp"

#include <cstdlib>
#include <fstream>

#include <QByteArray>

#include "Resolver/Store/EngineText.hpp"

namespace fs = std::filesystem;

namespace resolver::ChecksumSignature {
namespace {

bool writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Deletes its folder on destruction, so each co_return in verify after the folder is made also
// cleans up. Keep one instance per folder. The error_code overload keeps a failed removal from
// throwing out of the destructor, which would end the process.
struct WorkFolder {
    fs::path path;
    ~WorkFolder()
    {
        if (!path.empty()) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
};

} // namespace

std::optional<std::string> dearmor(std::string_view armoured)
{
    constexpr std::string_view begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
    const auto lines = EngineText::lines(armoured);
    std::size_t i = 0;
    while (i < lines.size() && EngineText::trimHorizontal(lines[i]) != begin)
        ++i;
    if (i == lines.size())
        return std::nullopt;
    ++i;
    // Armour headers ("Comment: ...") end at the first blank line, which the line split dropped;
    // a header line always holds ": ".
    while (i < lines.size() && lines[i].find(": ") != std::string_view::npos)
        ++i;
    QByteArray base64;
    for (; i < lines.size(); ++i) {
        const auto line = EngineText::trimHorizontal(lines[i]);
        if (line.starts_with("=") || line.starts_with("-----END"))
            break;
        base64.append(line.data(), static_cast<qsizetype>(line.size()));
    }
    // Running out of lines before a checksum or END line means the block was cut short, so even
    // well-formed base64 is refused.
    if (i == lines.size())
        return std::nullopt;
    // Qt's default skips illegal characters; this option makes a damaged key fail instead of
    // decoding to other bytes.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded.toStdString();
}

QCoro::Task<std::expected<void, std::string>> verify(std::string list, std::string signature, std::string key,
                                                     fs::path workParent, core::SubprocessRunner runner)
{
    if (signature.empty())
        co_return std::unexpected(std::string("no signature"));
    const auto keyring = dearmor(key);
    if (!keyring)
        co_return std::unexpected(std::string("the signing key does not read"));

    std::error_code error;
    fs::create_directories(workParent, error);
    std::string pattern = (workParent / "gpgv-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name. If
    // create_directories could not make the parent, the failure surfaces here.
    if (::mkdtemp(pattern.data()) == nullptr)
        co_return std::unexpected("cannot create a work folder in " + workParent.string());
    WorkFolder work{pattern};
    const auto keyFile = work.path / "key.gpg";
    const auto listFile = work.path / "SHA2-256SUMS";
    const auto signatureFile = work.path / "SHA2-256SUMS.sig";
    if (!writeFile(keyFile, *keyring) || !writeFile(listFile, list) || !writeFile(signatureFile, signature))
        co_return std::unexpected("cannot write to " + work.path.string());

    // Status fd 1 puts the machine-readable lines on standard output and leaves standard error for
    // the reason shown on failure. gpgv takes the detached signature first, then the signed data.
    core::SubprocessSpec spec;
    spec.executable = gpgv;
    // The private home keeps gpgv away from any keyring but the one made here.
    spec.arguments = {"--homedir", work.path.string(),     "--keyring",      keyFile.string(), "--status-fd",
                      "1",         signatureFile.string(), listFile.string()};
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    spec.workingDirectory = work.path;
    spec.timeout = std::chrono::seconds(60);
    spec.outputLimit = 1 << 20;
    const auto result = co_await runner(spec, {});
    if (!result)
        co_return std::unexpected("gpgv: " + result.error().description());
    bool valid = false;
    for (const auto line : EngineText::lines(result->stdout))
        if (line.starts_with("[GNUPG:] VALIDSIG "))
            valid = true;
    if (result->succeeded() && valid)
        co_return std::expected<void, std::string>();
    auto reason = EngineText::lossyUtf8(result->stderr);
    const auto lines = EngineText::lines(reason);
    std::string shown = lines.empty() ? std::string() : std::string(lines.back());
    if (shown.size() > 300)
        shown.resize(300);
    co_return std::unexpected("gpgv " + result->termination.description() + (shown.empty() ? "" : ": " + shown));
}

} // namespace resolver::ChecksumSignature
