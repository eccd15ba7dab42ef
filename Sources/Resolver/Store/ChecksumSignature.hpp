// Authenticity of a release's checksum list: its detached OpenPGP signature must verify with the
// engine project's signing key. Runs /usr/bin/gpgv with a clean environment and a keyring made
// from that key alone.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Core/Subprocess.hpp"

namespace resolver::ChecksumSignature {

inline constexpr const char* gpgv = "/usr/bin/gpgv";

// The binary key packets of an ASCII-armoured public key block; none when it does not read.
std::optional<std::string> dearmor(std::string_view armoured);

// Accepts only exit 0 with a VALIDSIG status line. The error is a short reason for the user.
// The work files go to a private folder under `workParent`, removed afterwards.
QCoro::Task<std::expected<void, std::string>> verify(std::string list, std::string signature, std::string key,
                                                     std::filesystem::path workParent,
                                                     core::SubprocessRunner runner = core::Subprocess::defaultRunner());

} // namespace resolver::ChecksumSignature
