/*
 * Reads the follow entries of a genre file into FollowRule values and explains those it has to
 * refuse. One entry is checked member by member and stops at its first fault, but a bad entry does
 * not stop the others. The member helpers tell three cases apart: an error, an absent member,
 * which gives a default or an empty optional, and a valid value. A finished rule offers two texts,
 * key and wording, by which a refresh finds the stored state of a follow and notices changed
 * templates.
 */
#include "Catalog/Curation/FollowRule.hpp"

#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/Regex.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/Patterns.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace curation {

namespace {

// Compares ranges directly instead of calling std::isalpha, which depends on the locale and must
// not be given a negative char.
bool isASCIILetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isASCIIAlnum(char c)
{
    return isASCIILetter(c) || (c >= '0' && c <= '9');
}

// A name (ASCII letter, then letters and digits) at `at`, followed by `close`; its length or 0.
std::size_t nameBefore(std::string_view text, std::size_t at, char close)
{
    if (at >= text.size() || !isASCIILetter(text[at]))
        return 0;
    std::size_t end = at + 1;
    while (end < text.size() && isASCIIAlnum(text[end]))
        ++end;
    // The name counts only if the closing character follows it directly. In "{creator}" from index
    // 1 the result is 7; "{my name}" gives 0 because a space follows "my".
    return end < text.size() && text[end] == close ? end - at : 0;
}

// Accepts 1 to 64 characters from a fixed ASCII set; upperCase adds the capitals.
bool isAccountText(std::string_view text, bool upperCase)
{
    if (text.empty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [upperCase](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || (upperCase && c >= 'A' && c <= 'Z');
    });
}

std::string_view accountDescription(FollowRule::Source source)
{
    switch (source) {
    case FollowRule::Source::mixcloud:
        return "a Mixcloud username (letters, digits, _ and -)";
    case FollowRule::Source::soundcloud:
        return "a lower-case SoundCloud permalink";
    case FollowRule::Source::youtube:
        break;
    }
    return "a YouTube @handle or UC\u2026 channel ID";
}

FollowRuleError followError(std::string message)
{
    return FollowRuleError{std::move(message)};
}

// An integer literal within [low, high]; the default when absent.
std::expected<std::optional<int>, FollowRuleError> followInteger(const OrderedJSON& entry, std::string_view key,
                                                                 int low, int high, std::optional<int> fallback)
{
    const OrderedJSON* value = entry[key];
    if (!value)
        return fallback;
    const auto literal = value->intLiteral();
    if (!literal || *literal < low || *literal > high)
        return std::unexpected(followError(fmt::format("{} must be an integer from {} to {}", key, low, high)));
    // The range test above comes first, so the narrowing to int loses nothing.
    return static_cast<int>(*literal);
}

// An absent member is a success holding an empty optional, so callers test the expected first and
// the optional after it. The regex is compiled merely to prove that it is valid; the rule keeps
// its text.
std::expected<std::optional<std::string>, FollowRuleError> regexMember(const OrderedJSON& entry, std::string_view key)
{
    const OrderedJSON* value = entry[key];
    if (!value)
        return std::nullopt;
    const std::string* text = value->stringValue();
    if (!text || text->empty())
        return std::unexpected(followError(std::string(key) + " must be a non-empty string"));
    if (!Regex::compile(*text))
        return std::unexpected(followError(std::string(key) + " is not a valid regex"));
    return *text;
}

// Checks that the placeholders of a template can be filled. With the single group creator,
// "{creator} at {place}" is refused because of place. Without a parse regex the groups are empty,
// which leaves {name} and {account}.
std::expected<std::optional<std::string>, FollowRuleError>
templateMember(const OrderedJSON& entry, std::string_view key, const std::vector<std::string>& groups)
{
    const OrderedJSON* value = entry[key];
    if (!value)
        return std::nullopt;
    const std::string* text = value->stringValue();
    // cleanText serves as a test here; the text is returned as it was written.
    if (!text || !catalog::FeedDecoder::cleanText(*text))
        return std::unexpected(followError(std::string(key) + " must be a non-empty string"));
    for (const auto& name : FollowRule::placeholders(*text)) {
        if (name != "name" && name != "account" && std::find(groups.begin(), groups.end(), name) == groups.end())
            return std::unexpected(followError(std::string(key) + " uses {" + name
                                               + "}, which is not {name}, {account} or a group of parse"));
    }
    return *text;
}

// A missing, non-string or unknown source gives the same message, which lists the accepted names.
// Keep that list in step with toString.
std::expected<FollowRule::Source, FollowRuleError> sourceMember(const OrderedJSON& entry)
{
    const OrderedJSON* value = entry["source"];
    const std::string* text = value ? value->stringValue() : nullptr;
    if (auto source = text ? followSourceFromString(*text) : std::nullopt)
        return *source;
    return std::unexpected(followError("source must be one of mixcloud, soundcloud, youtube"));
}

std::expected<double, FollowRuleError> weightMember(const OrderedJSON& entry)
{
    const OrderedJSON* value = entry["weight"];
    if (!value)
        return 1.0;
    const auto number = value->numberText() ? value->jsonValue().doubleValue() : std::nullopt;
    // Zero is refused and 100 accepted. The range test is negated as a whole, so a value that is
    // not a number would fail it too.
    if (!number || !(*number > 0 && *number <= 100))
        return std::unexpected(followError("weight must be a number in (0, 100]"));
    return *number;
}

} // namespace

// These names are also what followSourceFromString accepts, and they are part of key, so changing
// one breaks existing genre files and stored state. The switch has no default, which lets a
// compiler warn when a new source is not handled.
std::string_view toString(FollowRule::Source source)
{
    switch (source) {
    case FollowRule::Source::mixcloud:
        return "mixcloud";
    case FollowRule::Source::soundcloud:
        return "soundcloud";
    case FollowRule::Source::youtube:
        break;
    }
    return "youtube";
}

// Compares exactly, including case. A new source must be added to allSources as well as toString,
// or its name is not recognised here.
std::optional<FollowRule::Source> followSourceFromString(std::string_view text)
{
    for (auto source : FollowRule::allSources) {
        if (toString(source) == text)
            return source;
    }
    return std::nullopt;
}

catalog::SourceKind kind(FollowRule::Source source)
{
    switch (source) {
    case FollowRule::Source::mixcloud:
        return catalog::SourceKind::mixcloud;
    case FollowRule::Source::soundcloud:
        return catalog::SourceKind::soundcloud;
    case FollowRule::Source::youtube:
        break;
    }
    return catalog::SourceKind::youtube;
}

// The form depends on the source: "Ab-1" is valid for Mixcloud but not for SoundCloud, where
// capitals are refused. YouTube takes either a handle or a channel ID.
bool FollowRule::isValidAccount(std::string_view account, Source source)
{
    switch (source) {
    case Source::mixcloud:
        return isAccountText(account, true);
    case Source::soundcloud:
        return isAccountText(account, false);
    case Source::youtube:
        break;
    }
    return catalog::Patterns::isHandle(account) || catalog::Patterns::isChannelID(account);
}

// Finds the named groups of a regex by scanning its text, after removing the parts where "(?<"
// would be literal. For "(?<creator>[^(]+)" the class is cut out, leaving "(?<creator>+)", and the
// result is creator.
std::vector<std::string> FollowRule::namedGroups(std::string_view regex)
{
    std::string unescaped;
    for (std::size_t i = 0; i < regex.size(); ++i) {
        // Drops the backslash together with the character it escapes, so "\(" cannot open a group.
        // This pass comes before the one for brackets because an escaped "]" does not close a
        // class.
        if (regex[i] == '\\')
            ++i;
        else
            unescaped += regex[i];
    }
    std::string plain;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] == '[') {
            const std::size_t close = unescaped.find(']', i + 1);
            // An opening bracket that is not closed is kept as an ordinary character.
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        plain += unescaped[i];
    }
    std::vector<std::string> names;
    // Written as a sum because size() is unsigned: plain.size() - 3 would wrap round on a text
    // shorter than three characters.
    for (std::size_t i = 0; i + 3 < plain.size(); ++i) {
        if (plain[i] != '(' || plain[i + 1] != '?' || plain[i + 2] != '<')
            continue;
        // Lookbehinds such as "(?<=" and "(?<!" also reach this line, but they give 0 because no
        // letter follows the "<".
        if (const std::size_t length = nameBefore(plain, i + 3, '>'))
            names.emplace_back(plain.substr(i + 3, length));
    }
    return names;
}

// Returns the names in the order they appear, repeats included. Braces that do not enclose a plain
// name are treated as ordinary text.
std::vector<std::string> FollowRule::placeholders(std::string_view templateText)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < templateText.size(); ++i) {
        if (templateText[i] != '{')
            continue;
        if (const std::size_t length = nameBefore(templateText, i + 1, '}')) {
            names.emplace_back(templateText.substr(i + 1, length));
            // Moves to the closing brace, and the loop's own step then passes it: for "{name}" at
            // 0 the length is 4 and i becomes 5.
            i += length + 1;
        }
    }
    return names;
}

// Checks one entry and returns the first fault found. The order matters in two places: the source
// must be known before the account can be judged, and the groups of parse before the templates.
std::expected<FollowRule, FollowRuleError> FollowRule::parseEntry(const OrderedJSON& entry,
                                                                  const catalog::GenreID& genre)
{
    const auto* members = entry.members();
    if (!members)
        return std::unexpected(followError("not an object"));
    for (const auto& member : *members) {
        // Refusing unknown keys turns a misspelt member into an error; otherwise its default would
        // apply unnoticed.
        if (std::find(keys.begin(), keys.end(), member.key) == keys.end())
            return std::unexpected(followError("unknown key \"" + member.key + "\""));
    }
    auto source = sourceMember(entry);
    if (!source)
        return std::unexpected(source.error());
    const OrderedJSON* accountValue = entry["account"];
    const std::string* account = accountValue ? accountValue->stringValue() : nullptr;
    if (!account || !isValidAccount(*account, *source))
        return std::unexpected(followError("account must be " + std::string(accountDescription(*source))));
    auto match = regexMember(entry, "match");
    if (!match)
        return std::unexpected(match.error());
    auto exclude = regexMember(entry, "exclude");
    if (!exclude)
        return std::unexpected(exclude.error());
    auto parse = regexMember(entry, "parse");
    if (!parse)
        return std::unexpected(parse.error());
    const std::vector<std::string> groups = *parse ? namedGroups(**parse) : std::vector<std::string>{};
    // Without a named group the regex has nothing to offer the title and creator templates.
    if (*parse && groups.empty())
        return std::unexpected(followError("parse needs at least one named group, e.g. (?<creator>\u2026)"));
    auto title = templateMember(entry, "title", groups);
    if (!title)
        return std::unexpected(title.error());
    auto creator = templateMember(entry, "creator", groups);
    if (!creator)
        return std::unexpected(creator.error());
    auto weight = weightMember(entry);
    if (!weight)
        return std::unexpected(weight.error());
    auto keep = followInteger(entry, "keep", 1, maxKeep, defaultKeep);
    if (!keep)
        return std::unexpected(keep.error());
    auto minMinutes = followInteger(entry, "minMinutes", 10, 600, defaultMinMinutes);
    if (!minMinutes)
        return std::unexpected(minMinutes.error());
    // The one integer without a default: when it is absent the rule sets no age limit.
    auto maxAgeDays = followInteger(entry, "maxAgeDays", 1, 3650, std::nullopt);
    if (!maxAgeDays)
        return std::unexpected(maxAgeDays.error());
    // The values must stay in the order the fields are declared. keep and minMinutes have
    // defaults, so their inner optionals hold a value once the errors are ruled out; the other
    // optionals may be empty and are passed on as they are.
    return FollowRule{genre,  *source,  *account, *match,       *exclude,    *parse,
                      *title, *creator, **keep,   **minMinutes, *maxAgeDays, *weight};
}

// A file without a valid genre id or a follow array gives an empty list and no error. Otherwise a
// bad entry is recorded with its index, counted from 0, beside the rules that were read.
FollowRule::List FollowRule::rules(const CatalogSourceFile& genreFile)
{
    List list;
    const OrderedJSON* idValue = genreFile.json["id"];
    const std::string* idText = idValue ? idValue->stringValue() : nullptr;
    const auto genre = idText ? catalog::GenreID::fromRawValue(*idText) : std::nullopt;
    const OrderedJSON* follow = genreFile.json["follow"];
    if (!genre || !follow || !follow->elements())
        return list;
    const auto& entries = *follow->elements();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto rule = parseEntry(entries[i], *genre);
        if (rule)
            list.rules.push_back(std::move(*rule));
        else
            list.errors.push_back(Problem{i, std::move(rule.error())});
    }
    return list;
}

// The identity of a follow, used to look up its listing and its stored state. A rule can give
// "techno/mixcloud:abc ~live !~talk". A new format here would leave existing state unmatched, and
// followStage would then drop it.
std::string FollowRule::key() const
{
    std::string text = genre.rawValue() + "/" + std::string(toString(source)) + ":" + account;
    if (match)
        text += " ~" + *match;
    if (exclude)
        text += " !~" + *exclude;
    return text;
}

// Joins the three texts that shape how a pick is worded, so that a refresh can compare them with
// the stored copy. The separator keeps the fields apart: title "ab" with no creator differs from
// title "a" with creator "b".
std::string FollowRule::wording() const
{
    return parse.value_or("") + '\x1f' + title.value_or("") + '\x1f' + creator.value_or("");
}

} // namespace curation
