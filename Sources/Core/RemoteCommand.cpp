/*
 * Turns URLs into player commands and commands back into URLs. Text is trimmed and split, then
 * fromURL reduces the parts to a decoded route, cuts that into segments and matches the first
 * against a word table; a genre takes a second segment as its id. Anything unknown or with
 * segments left over gives no command, while an empty route means show. The text form uses one
 * fixed word for each kind, which the reader accepts again.
 */
#include "Core/RemoteCommand.hpp"
#include "Core/ASCII.hpp"

#include "Core/Utf8.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace core {

namespace {

struct Word {
    std::string_view text;
    RemoteCommand::Kind kind;
};

// Several words may lead to one kind. Genre is missing because it needs an id and is read
// separately. Input is lower-cased before the comparison, so entries must be in lower case.
constexpr Word words[] = {
    {"surprise", RemoteCommand::Kind::surpriseMe}, {"surprise-me", RemoteCommand::Kind::surpriseMe},
    {"toggle", RemoteCommand::Kind::toggle},       {"playpause", RemoteCommand::Kind::toggle},
    {"play-pause", RemoteCommand::Kind::toggle},   {"play", RemoteCommand::Kind::play},
    {"pause", RemoteCommand::Kind::pause},         {"stop", RemoteCommand::Kind::stop},
    {"next", RemoteCommand::Kind::next},           {"previous", RemoteCommand::Kind::previous},
    {"prev", RemoteCommand::Kind::previous},       {"quit", RemoteCommand::Kind::quit},
    {"identify", RemoteCommand::Kind::identify},   {"whats-this", RemoteCommand::Kind::identify},
    {"song", RemoteCommand::Kind::identify},       {"show", RemoteCommand::Kind::show},
};

// Each word returned here must also be in the table above, or a command's text form could not be
// read back. Genre ends in a slash because the id follows it.
std::string_view pathOf(RemoteCommand::Kind kind)
{
    using K = RemoteCommand::Kind;
    switch (kind) {
    case K::genre:
        return "genre/";
    case K::surpriseMe:
        return "surprise";
    case K::toggle:
        return "toggle";
    case K::play:
        return "play";
    case K::pause:
        return "pause";
    case K::stop:
        return "stop";
    case K::next:
        return "next";
    case K::previous:
        return "previous";
    case K::quit:
        return "quit";
    case K::identify:
        return "identify";
    case K::show:
        return "";
    }
    return "";
}

// Full Unicode lower-casing (root locale): decoded segments may hold any character.
std::string lower(std::string_view text)
{
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII text, the usual case, needs no conversion to UTF-16 and back.
    if (ascii)
        return ASCII::lower(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// White space and line breaks: space separators, tab to carriage return, NEL, line and paragraph separators.
bool isSpaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trim(std::string_view text)
{
    return Utf8::trim(text, isSpaceOrNewline);
}

// Empty pieces are dropped, so "/genre//jazz/" gives "genre" and "jazz". The pieces are views into
// the route, which must outlive them.
std::vector<std::string_view> segments(std::string_view route)
{
    std::vector<std::string_view> out;
    while (!route.empty()) {
        const auto slash = route.find('/');
        auto piece = route.substr(0, slash);
        if (!piece.empty())
            out.push_back(piece);
        if (slash == std::string_view::npos)
            break;
        route.remove_prefix(slash + 1);
    }
    return out;
}

} // namespace

RemoteCommand::RemoteCommand(Kind kind)
    : kind_(kind)
{
}

RemoteCommand::RemoteCommand(Kind kind, std::string id)
    : kind_(kind)
    , id_(std::move(id))
{
}

RemoteCommand RemoteCommand::genre(std::string id)
{
    return RemoteCommand(Kind::genre, std::move(id));
}

std::optional<RemoteCommand> RemoteCommand::fromURL(const URLParts& url)
{
    if (!url.scheme)
        return std::nullopt;
    const std::string schemeName = ASCII::lower(*url.scheme);
    bool known = false;
    for (auto candidate : schemes)
        known = known || schemeName == candidate;
    if (!known)
        return std::nullopt;

    std::string route;
    if (url.host && !url.host->empty()) {
        auto host = URLSplitter::percentDecode(*url.host);
        auto path = URLSplitter::percentDecode(url.path);
        route = host.value_or(*url.host) + path.value_or(url.path);
    } else {
        // No host: work on the absolute text, as in "quillbox:play" or "quillbox:///play".
        const std::string whole = url.text();
        std::string_view rest = whole;
        // Drops the scheme and its colon; the minimum keeps the count within the text.
        rest.remove_prefix(std::min(rest.size(), url.scheme->size() + 1));
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        // The query and fragment are cut off before decoding, so an encoded "?" or "#" stays part
        // of the route.
        rest = rest.substr(0, rest.find_first_of("?#"));
        route = URLSplitter::percentDecode(rest).value_or(std::string(rest));
    }

    const auto parts = segments(route);
    if (parts.empty())
        return RemoteCommand(Kind::show);

    const std::string first = lower(parts[0]);
    if (first == "genre") {
        // Exactly one id must follow: both "genre" alone and "genre/jazz/live" are refused.
        if (parts.size() != 2)
            return std::nullopt;
        // Lower-casing comes before validation, which accepts only lower-case letters, so "Jazz"
        // is read as "jazz".
        std::string id = lower(parts[1]);
        if (!isValidGenreID(id))
            return std::nullopt;
        return genre(std::move(id));
    }
    // The other commands take no argument, so "play/now" is refused instead of being read as
    // "play".
    if (parts.size() != 1)
        return std::nullopt;
    for (const auto& word : words) {
        if (first == word.text)
            return RemoteCommand(word.kind);
    }
    return std::nullopt;
}

std::optional<RemoteCommand> RemoteCommand::fromString(std::string_view text)
{
    auto parts = URLSplitter::split(trim(text));
    if (!parts)
        return std::nullopt;
    return fromURL(*parts);
}

std::string RemoteCommand::description() const
{
    std::string out(scheme);
    out += "://";
    out += pathOf(kind_);
    if (kind_ == Kind::genre)
        out += id_;
    return out;
}

bool RemoteCommand::isURL(std::string_view argument)
{
    for (auto candidate : schemes) {
        // The size test comes first so that the index of the colon is in range: "quillbox:"
        // passes, "quillbox" does not. Only the prefix counts here; whether the rest names a
        // command is left to fromString.
        if (argument.size() > candidate.size() && argument[candidate.size()] == ':'
            && ASCII::lower(argument.substr(0, candidate.size())) == candidate)
            return true;
    }
    return false;
}

std::vector<std::string> RemoteCommand::urls(const std::vector<std::string>& arguments)
{
    std::vector<std::string> out;
    for (const auto& argument : arguments) {
        if (isURL(argument))
            out.push_back(argument);
    }
    return out;
}

bool RemoteCommand::isValidGenreID(std::string_view id)
{
    // Only ASCII can match, so bytes and characters count the same.
    if (id.empty() || id.size() > 32)
        return false;
    // One flag covers three rules. Starting as true it refuses "-lo", it refuses the second hyphen
    // in "lo--fi", and the final test refuses "lo-". "lo-fi" passes.
    bool afterHyphen = true; // no hyphen at the start
    for (char c : id) {
        if (c == '-') {
            if (afterHyphen)
                return false;
            afterHyphen = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            afterHyphen = false;
        } else {
            return false;
        }
    }
    return !afterHyphen;
}

} // namespace core
