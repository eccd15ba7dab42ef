// Which radio stream URLs and host names may be opened directly.
//
// RadioURLPolicy::validate(text) accepts an http or https stream URL without user part, on port
// 80, 443 or 1024-65535, not naming a playlist file, whose host passes validateHost; it returns
// the URL normalised: lower-case scheme and host, the default port left out, the path kept as
// written ("/" when empty), the query kept, the fragment dropped. The canonical ref of a radio
// stream is validate(text)->text().
//
// RadioURLPolicy::validateHost(host) accepts public DNS names only: no IP literals or address-like
// names, no single labels, no local or reserved names (localhost, *.local, *.home.arpa, ...); it
// returns the host lower-cased without a trailing dot.
//
// No scheme is added and nothing is resolved here (see RadioHostCheck). Pure and thread-safe.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "Catalog/CanonicalError.hpp"
#include "Core/URLSplitter.hpp"

namespace catalog::RadioURLPolicy {

// Extensions of playlist and metafiles, which are not direct streams ("m3u8" is not one).
inline constexpr std::array<std::string_view, 9> playlistExtensions = {"pls", "m3u", "asx",  "xspf", "ram",
                                                                       "wax", "wvx", "smil", "qtl"};

// Host names refused with their subdomains, in the order they are tried.
inline constexpr std::array<std::string_view, 14> forbiddenHostNames = {
    "localhost", "local",   "internal", "localdomain", "home.arpa", "lan",  "arpa",
    "test",      "invalid", "example",  "onion",       "intranet",  "corp", "home"};

inline constexpr std::size_t maxHostLength = 253;

std::expected<core::URLParts, CanonicalError> validate(std::string_view text);
// validate(text)->text(), without putting the URL together twice.
std::expected<std::string, CanonicalError> normalText(std::string_view text);
// normalText(text), moving text out when it is already the answer (then text is left unspecified).
std::expected<std::string, CanonicalError> takeNormalText(std::string& text);

// Takes the host in its percent-encoded form, as it stands in a URL.
std::expected<std::string, CanonicalError> validateHost(std::string_view host);
// validateHost(host).has_value(), with no copy made of a lower-case host.
bool isValidHost(std::string_view host);

} // namespace catalog::RadioURLPolicy
