#include "Catalog/RadioURL.hpp"
#include "Core/ASCII.hpp"

#include <algorithm>

#include "Catalog/IPAddress.hpp"
#include "Catalog/LinkText.hpp"
#include "Catalog/Patterns.hpp"
#include "Core/Graphemes.hpp"

namespace catalog::RadioURLPolicy {

namespace {

bool isAllowedPort(int port)
{
    return port == 80 || port == 443 || (port >= 1024 && port <= 65535);
}

// The authority as it stands in the raw text: after the first "//", up to "/", "?" or "#".
std::string_view rawAuthority(std::string_view text)
{
    auto slashes = text.find("//");
    if (slashes == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(slashes + 2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// The text after the last "." of the last non-empty path piece, lower-cased.
std::string lastExtension(std::string_view path)
{
    while (path.ends_with('/'))
        path.remove_suffix(1);
    std::string_view last = path.substr(path.rfind('/') + 1);
    auto dot = last.rfind('.');
    if (last.empty() || dot == std::string_view::npos)
        return {};
    return core::ASCII::lower(last.substr(dot + 1));
}

} // namespace

namespace {

bool hasCapital(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// What validateHost gives, as a view: into the input, or into storage when the host had capitals.
// This runs for every station of a feed, most of whose hosts need no copy to be checked.
std::expected<std::string_view, CanonicalError> checkedHost(std::string_view input, std::string& storage)
{
    std::string_view host = input;
    if (hasCapital(input)) {
        storage = core::ASCII::lower(input);
        host = storage;
    }
    if (host.starts_with('[') || host.find(':') != std::string_view::npos)
        return std::unexpected(CanonicalError::ipLiteral());
    if (host.ends_with('.'))
        host.remove_suffix(1);
    // Lengths count characters; only a non-ASCII text can hold fewer characters than bytes.
    const bool tooLong = host.size() > maxHostLength && core::Graphemes::count(host) > maxHostLength;
    if (host.empty() || tooLong || host.find('%') != std::string_view::npos)
        return std::unexpected(CanonicalError::invalidHost());
    if (IPAddress::fromString(host))
        return std::unexpected(CanonicalError::ipLiteral());

    if (host.find('.') == std::string_view::npos) {
        if (host == "localhost")
            return std::unexpected(CanonicalError::forbiddenHost(std::string(host)));
        return std::unexpected(CanonicalError::singleLabelHost());
    }
    for (std::string_view name : forbiddenHostNames) {
        bool under = host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
        if (host == name || under)
            return std::unexpected(CanonicalError::forbiddenHost(std::string(host)));
    }
    // Label by label, without a list of them.
    std::string_view rest = host;
    std::string_view label;
    while (true) {
        const auto dot = rest.find('.');
        label = rest.substr(0, dot);
        if (!Patterns::isHostLabel(label))
            return std::unexpected(CanonicalError::invalidHost());
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (!Patterns::isTopLabel(label))
        return std::unexpected(CanonicalError::ipLiteral());
    return host;
}

// The URL's normal text; with partsOut, also the URL validate gives. The checks look at views of
// the input: only the normal text is made (and the parts, when asked for). With owned (input's own
// string), a text already normal is moved out of it rather than copied.
std::expected<std::string, CanonicalError> checked(std::string_view input, core::URLParts* partsOut,
                                                   std::string* owned = nullptr)
{
    std::string_view text = LinkText::trim(input);
    if (LinkText::isUnusable(text))
        return std::unexpected(CanonicalError::malformedURL());

    auto parts = core::URLSplitter::splitViews(text);
    if (!parts || !parts->scheme)
        return std::unexpected(CanonicalError::malformedURL());
    const bool https = core::ASCII::lowerEquals(*parts->scheme, "https");
    if (!https && !core::ASCII::lowerEquals(*parts->scheme, "http"))
        return std::unexpected(CanonicalError::unsupportedScheme(core::ASCII::lower(*parts->scheme)));
    // Any "@" in the authority counts, whatever the splitter made of it.
    if (parts->userinfo || rawAuthority(text).find('@') != std::string_view::npos)
        return std::unexpected(CanonicalError::userinfo());
    if (!parts->host || parts->host->empty())
        return std::unexpected(CanonicalError::malformedURL());

    std::string hostStorage;
    auto host = checkedHost(*parts->host, hostStorage);
    if (!host)
        return std::unexpected(host.error());
    if (parts->port && !isAllowedPort(*parts->port))
        return std::unexpected(CanonicalError::invalidPort(*parts->port));
    std::string extension = lastExtension(parts->path);
    if (!extension.empty()
        && std::find(playlistExtensions.begin(), playlistExtensions.end(), extension) != playlistExtensions.end())
        return std::unexpected(CanonicalError::notDirectStream());

    core::URLPartViews normalised;
    const int defaultPort = https ? 443 : 80;
    normalised.scheme = https ? std::string_view("https") : std::string_view("http");
    normalised.host = *host;
    if (parts->port && *parts->port != defaultPort)
        normalised.port = parts->port;
    normalised.path = parts->path.empty() ? std::string_view("/") : parts->path;
    normalised.query = parts->query;

    // Text already in its normal form (a feed's, once checked) splits as it did above. It is the
    // parts as written (text() of the same size: see textSize) with the normal pieces in them.
    if (parts->textSize() == text.size() && parts->scheme == normalised.scheme && parts->host == normalised.host
        && parts->port == normalised.port && !parts->path.empty() && !parts->fragment) {
        if (partsOut)
            *partsOut = parts->parts();
        if (owned && text.size() == owned->size())
            return std::move(*owned);
        return std::string(text);
    }
    std::string normalText = normalised.text();
    if (normalText == text && parts->host == normalised.host) {
        // The text is the normal one, so it is also what the parts put together give.
        if (partsOut)
            *partsOut = parts->parts();
        return normalText;
    }
    // The pieces came out of a valid URL, so they make one again; check it all the same.
    auto rebuilt = core::URLSplitter::splitViews(normalText);
    if (!rebuilt || rebuilt->host != normalised.host)
        return std::unexpected(CanonicalError::malformedURL());
    if (partsOut)
        *partsOut = rebuilt->parts();
    return rebuilt->text();
}

} // namespace

std::expected<core::URLParts, CanonicalError> validate(std::string_view input)
{
    core::URLParts parts;
    auto text = checked(input, &parts);
    if (!text)
        return std::unexpected(text.error());
    return parts;
}

std::expected<std::string, CanonicalError> normalText(std::string_view input)
{
    return checked(input, nullptr);
}

std::expected<std::string, CanonicalError> takeNormalText(std::string& text)
{
    return checked(text, nullptr, &text);
}

bool isValidHost(std::string_view input)
{
    std::string storage;
    return checkedHost(input, storage).has_value();
}

std::expected<std::string, CanonicalError> validateHost(std::string_view input)
{
    std::string storage;
    auto host = checkedHost(input, storage);
    if (!host)
        return std::unexpected(host.error());
    return std::string(*host);
}

} // namespace catalog::RadioURLPolicy
