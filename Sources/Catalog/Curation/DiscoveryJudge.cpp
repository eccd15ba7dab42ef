/*
 * Builds the request that asks a language model to judge a batch of candidates. The caller makes
 * the system text with systemPrompt and passes it to requestBody, which adds the user message, one
 * JSON line per candidate, and the schema the answer must follow. Candidates are numbered by their
 * place in the batch, so verdicts can be matched only against the same batch in the same order.
 */
#include "Catalog/Curation/DiscoveryJudge.hpp"

#include "Core/Graphemes.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <chrono>

namespace curation::DiscoveryJudge {

namespace {

// Decides both the "fallbacks" member in requestBody and the header in betaHeader, so the two go
// together for a model.
bool isFallbackModel(std::string_view model)
{
    return std::find(fallbackModels.begin(), fallbackModels.end(), model) != fallbackModels.end();
}

// The length of the line break at `i`, 0 when there is none. CR LF is one break.
std::size_t lineBreakLength(std::string_view text, std::size_t i)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r')
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (byte == '\n' || byte == '\v' || byte == '\f')
        return 1;
    const auto rest = text.substr(i);
    // The line breaks outside ASCII, as UTF-8: U+0085 takes two bytes, U+2028 and U+2029 take
    // three.
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

// Unknown facts are left out instead of being sent as null or zero. The position counts from 1, so
// the first candidate is "c1".
nlohmann::json candidateLine(const DiscoveryCandidate& candidate, std::size_t position)
{
    nlohmann::json line = {
        {"id", "c" + core::Numbers::format(static_cast<std::uint64_t>(position))},
        {"source", std::string(catalog::toString(candidate.source))},
        {"title", core::Graphemes::prefix(candidate.title, titleLength)},
        {"uploader", core::Graphemes::prefix(candidate.uploader, uploaderLength)},
        {"verified", candidate.verified},
        {"found_for", candidate.genre.rawValue()},
    };
    if (candidate.durationSec)
        line["minutes"] = *candidate.durationSec / 60;
    if (candidate.plays)
        line["plays"] = *candidate.plays;
    if (candidate.publishedAt) {
        // Flooring to days, unlike a plain cast, also puts times before 1970 on the right day. The
        // year is that of the UTC date.
        const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(*candidate.publishedAt)};
        line["year"] = static_cast<int>(day.year());
    }
    if (auto description = shownDescription(candidate))
        line["description"] = std::move(*description);
    return line;
}

nlohmann::json judgeStringType()
{
    return {{"type", "string"}};
}

} // namespace

std::string systemPrompt(const std::vector<DiscoverRule>& rules, const std::map<std::string, std::string>& names)
{
    std::vector<const DiscoverRule*> sorted;
    sorted.reserve(rules.size());
    for (const auto& rule : rules)
        sorted.push_back(&rule);
    // Sorting by genre id makes the text independent of the order of the rules, so equal rules
    // give an identical, cacheable prompt. Pointers are sorted to avoid copying the rules.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DiscoverRule* a, const DiscoverRule* b) {
        return a->genre.rawValue() < b->genre.rawValue();
    });
    std::string prompt(fixedPrompt());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto& id = sorted[i]->genre.rawValue();
        const auto name = names.find(id);
        // The fixed prompt already ends with a line break, so only later genres need one before
        // them. A genre missing from names shows its id in the brackets too.
        if (i > 0)
            prompt += '\n';
        prompt += "- " + id + " (" + (name != names.end() ? name->second : id) + "): " + sorted[i]->about;
    }
    return prompt;
}

// Puts the description on one line: the pieces between line breaks are joined by single spaces and
// empty pieces vanish, so "A", two CR LF pairs and "B" become "A B". Nothing is returned when no
// piece is left.
std::optional<std::string> shownDescription(const DiscoveryCandidate& candidate)
{
    if (!candidate.description)
        return std::nullopt;
    const std::string_view text = *candidate.description;
    std::string joined;
    std::size_t pieceStart = 0;
    const auto takePiece = [&](std::size_t end) {
        if (end > pieceStart) {
            if (!joined.empty())
                joined += ' ';
            joined.append(text.substr(pieceStart, end - pieceStart));
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        if (const auto length = lineBreakLength(text, i)) {
            takePiece(i);
            i += length;
            pieceStart = i;
        } else {
            // Going byte by byte cannot find a break inside another character, because UTF-8 lead
            // bytes never occur as continuation bytes.
            ++i;
        }
    }
    takePiece(text.size());
    if (joined.empty())
        return std::nullopt;
    // Cut only after joining, so dropped line breaks do not use up the length.
    return core::Graphemes::prefix(joined, descriptionLength);
}

std::string userMessage(const std::vector<DiscoveryCandidate>& batch)
{
    std::string message = "Judge these " + core::Numbers::format(static_cast<std::uint64_t>(batch.size()))
                          + " candidates, one JSON object per line:\n\n";
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i > 0)
            message += '\n';
        // A line the writer refuses (a title that is not UTF-8) stays empty, one line per candidate.
        if (auto line = core::Json::write(candidateLine(batch[i], i + 1)))
            message += *line;
    }
    return message;
}

nlohmann::json schema(const std::vector<std::string>& genres)
{
    auto choices = genres;
    std::stable_sort(choices.begin(), choices.end());
    // Added after the sort so that it stays last; it is the answer the prompt asks for when no
    // genre fits.
    choices.emplace_back("none");
    // Every property is required and no others are allowed. The schema asks only for an integer
    // fit; the range 1 to 5 stands in the prompt alone.
    nlohmann::json verdict = {
        {"type", "object"},
        {"properties",
         {
             {"id", judgeStringType()},
             {"reason", judgeStringType()},
             {"genre", {{"type", "string"}, {"enum", choices}}},
             {"fit", {{"type", "integer"}}},
             {"creator", judgeStringType()},
             {"title", judgeStringType()},
         }},
        {"required", nlohmann::json::array({"id", "reason", "genre", "fit", "creator", "title"})},
        {"additionalProperties", false},
    };
    return {
        {"type", "object"},
        {"properties", {{"verdicts", {{"type", "array"}, {"items", std::move(verdict)}}}}},
        {"required", nlohmann::json::array({"verdicts"})},
        {"additionalProperties", false},
    };
}

std::expected<std::string, core::JsonError> requestBody(std::string_view model, std::string_view system,
                                                        const std::vector<DiscoveryCandidate>& batch,
                                                        const std::vector<std::string>& genres)
{
    // The cache mark sits on the system block, ahead of the messages, so a new batch leaves the
    // cached part unchanged. json::array is spelt out because nlohmann::json turns a braced list
    // of string-keyed pairs into an object.
    nlohmann::json body = {
        {"model", std::string(model)},
        {"max_tokens", maxTokens},
        {"system", nlohmann::json::array({{
                       {"type", "text"},
                       {"text", std::string(system)},
                       {"cache_control", {{"type", "ephemeral"}}},
                   }})},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", userMessage(batch)}}})},
        {"output_config", {{"effort", "low"}, {"format", {{"type", "json_schema"}, {"schema", schema(genres)}}}}},
    };
    if (isFallbackModel(model))
        body["fallbacks"] = "default";
    return core::Json::write(body);
}

// Call it with the model given to requestBody; nothing means that the request needs no such
// header.
std::optional<std::string> betaHeader(std::string_view model)
{
    if (isFallbackModel(model))
        return "server-side-fallback-2026-07-01";
    return std::nullopt;
}

} // namespace curation::DiscoveryJudge
