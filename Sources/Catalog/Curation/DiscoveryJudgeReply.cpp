/*
 * Turns the judging model's raw reply into verdicts keyed by stream id, together with the token
 * usage. Data passes through two strict JSON readings: the outer response first, then the text of
 * its first text block, which holds the answer records. Each record is matched to the batch by its
 * number, and its title and creator are accepted when they are plain and grounded in the
 * candidate's own texts; otherwise the candidate's cleaned text takes their place. Usage is taken
 * as soon as the outer reply is readable, so later failures still report it.
 */
#include "Catalog/Curation/DiscoveryJudge.hpp"

#include "Catalog/Curation/FollowSelector.hpp"
#include "Catalog/Curation/Regex.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Numbers.hpp"
#include "Core/UnicodeText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace curation::DiscoveryJudge {

namespace {

// Reply records, read strictly: a missing required key or a wrong type makes the record unreadable.
// A null optional member reads as absent; other keys are ignored.
struct ReplyBlock {
    std::string type;
    std::optional<std::string> text;
};

// Counts the reply leaves out stay empty here and become 0 in replyUsage.
struct ReplyUsage {
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<std::int64_t> cacheCreationInputTokens;
    std::optional<std::int64_t> cacheReadInputTokens;
};

// All three members may be absent without making the reply unreadable. A missing stop reason is
// turned into a failure by stopFailure, and missing content ends as an unreadable answer in parse.
struct ReplyResponse {
    std::optional<std::vector<ReplyBlock>> content;
    std::optional<std::string> stopReason;
    std::optional<ReplyUsage> usage;
};

// One record of the model's answer, still unchecked: id, genre and fit are required, but genre may
// be unknown and fit out of range until verdictFor deals with them.
struct AnswerVerdict {
    std::string id;
    std::optional<std::string> reason;
    std::string genre;
    std::int64_t fit = 0;
    std::optional<std::string> creator;
    std::optional<std::string> title;
};

// Missing and null both give nullptr. The pointer refers into the given object, so it must not
// outlive the parsed document.
const nlohmann::json* replyMember(const nlohmann::json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// False when the member is there with the wrong type.
bool readReplyText(const nlohmann::json& object, std::string_view key, std::optional<std::string>& out)
{
    const auto* member = replyMember(object, key);
    if (!member)
        return true;
    if (!member->is_string())
        return false;
    out = member->get<std::string>();
    return true;
}

// Works like readReplyText: absent or null leaves out untouched and succeeds, while a wrong type
// or an unrepresentable value returns false.
bool readReplyInteger(const nlohmann::json& object, std::string_view key, std::optional<std::int64_t>& out)
{
    const auto* member = replyMember(object, key);
    if (!member)
        return true;
    // The unsigned case has to come first, because nlohmann's is_number_integer is also true for
    // unsigned numbers, and reading a large one as signed would wrap. For example,
    // 9223372036854775808 is one above the signed maximum and is refused.
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    // A number written as 3.0 is stored as floating point, so it fails here rather than being
    // rounded.
    if (!member->is_number_integer())
        return false;
    out = member->get<std::int64_t>();
    return true;
}

std::optional<ReplyBlock> readReplyBlock(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::optional<std::string> type;
    ReplyBlock block;
    // A block must have a type but may lack text, since blocks of other types need not carry any.
    if (!readReplyText(value, "type", type) || !type || !readReplyText(value, "text", block.text))
        return std::nullopt;
    block.type = std::move(*type);
    return block;
}

std::optional<ReplyUsage> readReplyUsage(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    ReplyUsage usage;
    if (!readReplyInteger(value, "input_tokens", usage.inputTokens)
        || !readReplyInteger(value, "output_tokens", usage.outputTokens)
        || !readReplyInteger(value, "cache_creation_input_tokens", usage.cacheCreationInputTokens)
        || !readReplyInteger(value, "cache_read_input_tokens", usage.cacheReadInputTokens))
        return std::nullopt;
    return usage;
}

// All or nothing: one malformed block makes the whole reply unreadable, even a block that parse
// would have skipped.
std::optional<ReplyResponse> readResponse(std::string_view bytes)
{
    auto json = core::Json::parse(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    ReplyResponse response;
    if (const auto* content = replyMember(*json, "content")) {
        if (!content->is_array())
            return std::nullopt;
        std::vector<ReplyBlock> blocks;
        for (const auto& element : *content) {
            auto block = readReplyBlock(element);
            if (!block)
                return std::nullopt;
            blocks.push_back(std::move(*block));
        }
        response.content = std::move(blocks);
    }
    if (!readReplyText(*json, "stop_reason", response.stopReason))
        return std::nullopt;
    // A null usage counts as absent, but one that is present and malformed rejects the reply, so
    // wrong counts are not silently read as 0.
    if (const auto* usage = replyMember(*json, "usage")) {
        response.usage = readReplyUsage(*usage);
        if (!response.usage)
            return std::nullopt;
    }
    return response;
}

std::optional<AnswerVerdict> readAnswerVerdict(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    AnswerVerdict verdict;
    std::optional<std::string> id;
    std::optional<std::string> genre;
    std::optional<std::int64_t> fit;
    // Required members go through local optionals so that absence can be told from a value; a fit
    // of 0 is accepted as present. The optional members are written straight into the verdict.
    if (!readReplyText(value, "id", id) || !id || !readReplyText(value, "genre", genre) || !genre
        || !readReplyInteger(value, "fit", fit) || !fit || !readReplyText(value, "reason", verdict.reason)
        || !readReplyText(value, "creator", verdict.creator) || !readReplyText(value, "title", verdict.title))
        return std::nullopt;
    verdict.id = std::move(*id);
    verdict.genre = std::move(*genre);
    verdict.fit = *fit;
    return verdict;
}

// A single bad record discards the whole list. An empty list is still a readable answer, so parse
// then succeeds with no verdicts instead of reporting a failure.
std::optional<std::vector<AnswerVerdict>> readAnswer(std::string_view text)
{
    auto json = core::Json::parse(text);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto* list = replyMember(*json, "verdicts");
    if (!list || !list->is_array())
        return std::nullopt;
    std::vector<AnswerVerdict> verdicts;
    for (const auto& element : *list) {
        auto verdict = readAnswerVerdict(element);
        if (!verdict)
            return std::nullopt;
        verdicts.push_back(std::move(*verdict));
    }
    return verdicts;
}

// The text filters, compiled once. A pattern that does not compile (it always does) matches nothing.
struct JudgeFilters {
    std::optional<Regex> links;
    std::optional<Regex> handles;
    std::optional<Regex> emptyBrackets;
    std::optional<Regex> hashtag;
    std::optional<Regex> domain;
};

const JudgeFilters& judgeFilters()
{
    // Built on the first call and shared afterwards. The initialisers go by position and all have
    // the same type, so swapping two of them would compile and silently exchange filters.
    static const JudgeFilters filters{
        Regex::compile(R"((?i)https?:\/\/\S+|www\.\S+|\S+\.(com|net|org|io|co|uk|tv|fm|me|ly|gg|be)\b\S*)"),
        Regex::compile(R"([@#][^\s\d#@()\[\]][^\s#@()\[\]]*)"),
        Regex::compile(R"(\(\s*(?i:by)?\s*\)|\[\s*\])"),
        Regex::compile(R"(#[^\d\s])"),
        Regex::compile(R"(\.(com|net|org|io|co|uk|tv|fm|me|ly|gg|be)\b)"),
    };
    return filters;
}

// Without a compiled pattern the text comes back unchanged.
std::string removingMatches(const std::optional<Regex>& regex, std::string text)
{
    return regex ? regex->replacingAll(text, "") : text;
}

bool filterMatches(const std::optional<Regex>& regex, std::string_view text)
{
    return regex && regex->matches(text);
}

// Both the model's text and the candidate's own pass through this template, so they are compared
// and shown in the same rendered form. An empty result means there is no usable text.
std::optional<std::string> renderName(std::string text)
{
    return FollowSelector::render("{name}", {{"name", std::move(text)}});
}

// Cleans a candidate's text by cutting out links, handles and hashtags. Brackets go last because
// the earlier steps can empty them: "Deep Set (by @anna)" becomes "Deep Set (by )" and then "Deep
// Set ", which is rendered. A number sign before a digit survives, so "Episode #12" keeps its
// number.
std::optional<std::string> plain(std::string_view text)
{
    const auto& filters = judgeFilters();
    auto rest = removingMatches(filters.links, std::string(text));
    rest = removingMatches(filters.handles, std::move(rest));
    rest = removingMatches(filters.emptyBrackets, std::move(rest));
    return renderName(std::move(rest));
}

// Unlike plain, this repairs nothing: one link, domain or at sign rejects the text. Lowering comes
// first because the domain pattern has no case flag of its own. "mix #12" passes, while "#house"
// does not.
bool isPlain(std::string_view text)
{
    const auto lowered = core::UnicodeText::lower(text);
    if (lowered.find("http") != std::string::npos || lowered.find("www.") != std::string::npos
        || lowered.find('@') != std::string::npos)
        return false;
    const auto& filters = judgeFilters();
    return !filterMatches(filters.hashtag, lowered) && !filterMatches(filters.domain, lowered);
}

// Case, accents and width folded: full case folding, NFD without nonspacing marks, fullwidth ASCII
// to ASCII; then the maximal runs of letters and numbers.
std::vector<std::string> words(std::string_view text)
{
    auto folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is not deleted here. If normalising fails, the
    // case-folded text is used as it is, with its accents still in place.
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status) && nfd) {
        auto decomposed = nfd->normalize(folded, status);
        if (U_SUCCESS(status))
            folded = std::move(decomposed);
    }
    std::vector<std::string> result;
    icu::UnicodeString word;
    // Skipping empty words means that a run of separators yields no empty entries.
    const auto flush = [&] {
        if (!word.isEmpty()) {
            std::string utf8;
            word.toUTF8String(utf8);
            result.push_back(std::move(utf8));
            word.remove();
        }
    };
    for (int32_t i = 0; i < folded.length();) {
        UChar32 c = folded.char32At(i);
        // The step must use the code point as read, before the width mapping below changes it:
        // characters outside the basic plane take two UTF-16 units.
        i += U16_LENGTH(c);
        // A mark is dropped without ending the word, so a decomposed "café" gives the single word
        // "cafe".
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        // Fullwidth forms lie 0xFEE0 above their ASCII partners: 0xFF11 becomes 0x31, the digit 1.
        // Mapping before the category test lets the result be classified as ASCII.
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFF01 - 0x21;
        else if (c == 0x3000)
            c = ' ';
        const auto mask = U_GET_GC_MASK(c);
        if ((mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0)
            word.append(c);
        else
            flush();
    }
    // Text that ends in a letter or number has no separator after it, so the last word is still
    // pending.
    flush();
    return result;
}

// Filler words that a title may contain without their appearing in the source. The lookup is
// exact, so the argument must already be folded as words() does it.
bool isConnective(std::string_view word)
{
    static const std::unordered_set<std::string_view> connectives{
        "a",       "an",  "and",  "at",   "b2b", "by",    "dj",     "ep", "episode", "feat", "for",
        "from",    "ft",  "in",   "live", "mix", "mixed", "of",     "on", "part",    "pt",   "presents",
        "session", "set", "show", "the",  "to",  "vol",   "volume", "vs", "with",    "x",
    };
    return connectives.contains(word);
}

// Brings an integer word to one standard spelling, so that two spellings of the same number
// compare equal. Words that do not parse as an integer give nothing.
std::optional<std::string> decimalForm(std::string_view word)
{
    if (auto number = core::Numbers::parseSignedInteger(word))
        return core::Numbers::format(*number);
    return std::nullopt;
}

// True when each word of the text can be traced to the candidate. A word passes if it occurs in
// any source, is a connective, is part of a word in texts, or equals a number found in a source;
// the first one that fails all of these ends the check. Text without any words passes.
bool grounded(std::string_view text, const std::vector<std::string_view>& texts, std::string_view also)
{
    std::unordered_set<std::string> vocabulary;
    std::unordered_set<std::string> numbers;
    // Holds the words of texts, separated by spaces. As a word has no spaces in it, a substring
    // match cannot run across two source words.
    std::string joined;
    const auto learn = [&](const std::string& word) {
        vocabulary.insert(word);
        if (auto number = decimalForm(word))
            numbers.insert(std::move(*number));
    };
    for (const auto source : texts) {
        for (const auto& word : words(source)) {
            learn(word);
            if (!joined.empty())
                joined += ' ';
            joined += word;
        }
    }
    // These words join the vocabulary but not the joined string, so a word from here has to match
    // whole or as a number.
    for (const auto& word : words(also))
        learn(word);
    for (const auto& word : words(text)) {
        if (vocabulary.contains(word) || isConnective(word))
            continue;
        // Fragments need three graphemes: "house" is accepted from "househead", but "ho" is too
        // short to prove anything.
        if (core::Graphemes::count(word) >= 3 && joined.find(word) != std::string::npos)
            continue;
        const auto number = decimalForm(word);
        if (number && numbers.contains(*number))
            continue;
        return false;
    }
    return true;
}

// The model's text when it is plain and grounded, else the candidate's own plain text.
std::optional<std::string> marqueeText(const std::optional<std::string>& proposed,
                                       const std::optional<std::string>& fallback,
                                       const std::vector<std::string_view>& texts, std::string_view also)
{
    if (proposed) {
        auto rendered = renderName(*proposed);
        // The checks run on the rendered form, since that is what gets returned.
        if (rendered && isPlain(*rendered) && grounded(*rendered, texts, also))
            return rendered;
    }
    return fallback;
}

JudgeVerdict verdictFor(const AnswerVerdict& answer, const DiscoveryCandidate& candidate,
                        const std::set<std::string>& genres)
{
    // The cut counts graphemes, so the length limit does not split a visible character. A missing
    // reason, or one that cleans to nothing, becomes an empty string.
    const auto reason =
        catalog::FeedDecoder::cleanText(core::Graphemes::prefix(answer.reason.value_or(""), reasonLength)).value_or("");
    const auto plainTitle = plain(candidate.title);
    const auto plainCreator = plain(candidate.uploader);
    // A rejection is still a verdict, without a genre and with the lowest fit. The missing genre
    // makes Discovery::entry turn it down.
    const auto rejection = [&](std::string why) {
        return JudgeVerdict{std::nullopt, 1, plainTitle.value_or(""), plainCreator.value_or(""), std::move(why)};
    };
    const auto genre = catalog::GenreID::fromRawValue(answer.genre);
    // The model uses "none" to decline a candidate, so its own reason is kept here; the rejections
    // below supply their own text.
    if (answer.genre == "none")
        return rejection(reason);
    // The genre must both be offered to the model and convert to a GenreID, as the result below
    // dereferences it.
    if (!genres.contains(answer.genre) || !genre)
        return rejection("unknown genre " + answer.genre);
    const std::vector<std::string_view> texts{candidate.title, candidate.uploader};
    const auto description = shownDescription(candidate).value_or("");
    const auto title = marqueeText(answer.title, plainTitle, texts, description);
    const auto creator = title ? marqueeText(answer.creator, plainCreator, texts, description) : std::nullopt;
    if (!title || !creator)
        return rejection("no usable title or creator");
    // The model's fit is forced into 1 to 5: a 9 becomes 5 and a 0 becomes 1.
    return JudgeVerdict{*genre, std::clamp<std::int64_t>(answer.fit, 1, 5), *title, *creator, reason};
}

// The 1-based candidate number of "c<n>", when it lies within the batch.
std::optional<std::size_t> candidateNumber(std::string_view id, std::size_t count)
{
    if (!id.starts_with('c'))
        return std::nullopt;
    const auto number = core::Numbers::parseSignedInteger(id.substr(1));
    // Zero must be refused because parse subtracts one to get an index. With a batch of 20, "c1"
    // to "c20" are in range and "c21" is not.
    if (!number || *number < 1 || static_cast<std::uint64_t>(*number) > count)
        return std::nullopt;
    return static_cast<std::size_t>(*number);
}

JudgeUsage replyUsage(const ReplyResponse& response)
{
    JudgeUsage usage;
    // The request counts even when the reply carries no usage.
    usage.requests = 1;
    if (response.usage) {
        usage.input = response.usage->inputTokens.value_or(0);
        usage.output = response.usage->outputTokens.value_or(0);
        usage.cacheRead = response.usage->cacheReadInputTokens.value_or(0);
        usage.cacheWrite = response.usage->cacheCreationInputTokens.value_or(0);
    }
    return usage;
}

// Empty means the model finished normally. The flag is true for a refusal or a cut-off answer, as
// it is in parse for an answer that is not the expected JSON, and false for a missing or unknown
// stop reason.
std::optional<Failure> stopFailure(const std::optional<std::string>& stopReason)
{
    if (!stopReason)
        return Failure{"unexpected stop_reason nil", false};
    if (*stopReason == "end_turn")
        return std::nullopt;
    if (*stopReason == "refusal")
        return Failure{"the model declined this batch", true};
    if (*stopReason == "max_tokens")
        return Failure{"the answer was cut off (max_tokens)", true};
    return Failure{"unexpected stop_reason " + *stopReason, false};
}

} // namespace

std::pair<std::expected<Verdicts, Failure>, JudgeUsage> parse(std::string_view reply,
                                                              const std::vector<DiscoveryCandidate>& batch,
                                                              const std::vector<std::string>& ids,
                                                              const std::set<std::string>& genres)
{
    const auto response = readResponse(reply);
    if (!response)
        return {std::unexpected(Failure{"the reply is not a Messages API response", false}), JudgeUsage{}};
    const auto usage = replyUsage(*response);
    // Checked before the content, so a truncated answer is reported as cut off and not as bad
    // JSON.
    if (auto failure = stopFailure(response->stopReason))
        return {std::unexpected(std::move(*failure)), usage};

    std::optional<std::vector<AnswerVerdict>> answer;
    if (response->content) {
        // The first text block alone decides; if it has no text or does not parse, later blocks
        // are not tried.
        const auto block = std::find_if(response->content->begin(), response->content->end(),
                                        [](const ReplyBlock& b) { return b.type == "text"; });
        if (block != response->content->end() && block->text)
            answer = readAnswer(*block->text);
    }
    if (!answer)
        return {std::unexpected(Failure{"the answer is not the expected JSON", true}), usage};

    Verdicts verdicts;
    // ids and batch run in parallel, so with unequal lengths a number cannot be tied to a stream,
    // and the result is an empty success.
    if (ids.size() != batch.size())
        return {verdicts, usage};
    for (const auto& verdict : *answer) {
        const auto number = candidateNumber(verdict.id, batch.size());
        // The first verdict for a stream wins, and unknown numbers are passed over. "c2" reads
        // ids[1] and batch[1]. A candidate the model left out simply has no entry.
        if (!number || verdicts.contains(ids[*number - 1]))
            continue;
        verdicts.emplace(ids[*number - 1], verdictFor(verdict, batch[*number - 1], genres));
    }
    return {std::move(verdicts), usage};
}

} // namespace curation::DiscoveryJudge
