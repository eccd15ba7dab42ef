/*
 * Copies libmpv's C events into MPVEvent values that own their strings and nodes, because libmpv
 * may reuse an event's memory at the next mpv_wait_event. fromC switches on the event id, casts
 * the untyped data pointer to the struct that id implies, and sends property payloads through
 * valueOf and texts through text, which bounds them and makes them valid UTF-8. A null data
 * pointer still yields an event, either with default fields or as Other. End-file records also
 * travel as JSON, with the reason written as a word that toString and fromString share.
 */
#include "MPVEvent.hpp"

#include <cstring>

#include "MPV/LibMPV.hpp"
#include "MPV/MPVError.hpp"

namespace mpv {

namespace {

std::string text(const char* s, LegacyText legacy = LegacyText::replaced)
{
    if (!s)
        return {};
    // Scans at most four bytes past the limit. That is enough for sanitizedText to see that the
    // text is too long and to judge the last character it keeps, without walking a huge string to
    // its end.
    const std::size_t length = strnlen(s, MPVNode::maxStringBytes + 4);
    return sanitizedText(std::string_view(s, length), MPVNode::maxStringBytes, legacy);
}

// Property values carry the stream's own tags (the ICY title, the media title), which many
// servers send in Latin-1.
constexpr LegacyText propertyText = LegacyText::windows1252;

std::string eventName(int32_t id)
{
    const auto& library = LibMPV::shared();
    const char* name = library ? (*library)->eventName(static_cast<mpv_event_id>(id)) : nullptr;
    // An id without a name, or any id while libmpv cannot be opened, still gets a distinct label:
    // 25 becomes "event-25".
    return name ? std::string(name) : "event-" + std::to_string(id);
}

} // namespace

nlohmann::json toJson(const MPVLogMessage& message)
{
    return nlohmann::json{{"level", message.level}, {"prefix", message.prefix}, {"text", message.text}};
}

std::string MPVEndFile::toString(Reason reason)
{
    switch (reason) {
    case Reason::eof:
        return "eof";
    case Reason::stop:
        return "stop";
    case Reason::quit:
        return "quit";
    case Reason::error:
        return "error";
    case Reason::redirect:
        return "redirect";
    case Reason::unknown:
        return "unknown";
    }
    return "unknown";
}

// Searches by toString, so both directions use one set of words. A new Reason must also join this
// list, or its JSON cannot be read back. The word "unknown" is a valid reason here; only an
// unlisted word gives nullopt.
std::optional<MPVEndFile::Reason> MPVEndFile::fromString(std::string_view text)
{
    for (Reason r : {Reason::eof, Reason::stop, Reason::quit, Reason::error, Reason::redirect, Reason::unknown}) {
        if (toString(r) == text)
            return r;
    }
    return std::nullopt;
}

// Maps by libmpv's constants instead of casting, so Reason may be reordered freely and a value
// that libmpv adds later becomes unknown.
MPVEndFile::Reason MPVEndFile::reasonFromC(int value)
{
    switch (value) {
    case MPV_END_FILE_REASON_EOF:
        return Reason::eof;
    case MPV_END_FILE_REASON_STOP:
        return Reason::stop;
    case MPV_END_FILE_REASON_QUIT:
        return Reason::quit;
    case MPV_END_FILE_REASON_ERROR:
        return Reason::error;
    case MPV_END_FILE_REASON_REDIRECT:
        return Reason::redirect;
    default:
        return Reason::unknown;
    }
}

std::optional<std::string> MPVEndFile::errorDescription() const
{
    // The error field has meaning only for Reason::error, so a stop or a normal end gives no text
    // even if the field is nonzero.
    if (reason != Reason::error)
        return std::nullopt;
    return errorString(error);
}

nlohmann::json MPVEndFile::toJson() const
{
    return nlohmann::json{{"error", error}, {"playlistEntryID", playlistEntryID}, {"reason", toString(reason)}};
}

std::optional<MPVEndFile> MPVEndFile::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto r = json.find("reason");
    auto e = json.find("error");
    auto p = json.find("playlistEntryID");
    // All three keys must be present with the right JSON type; a number such as 1.0 is a float and
    // is refused. Checking first keeps the get calls below from throwing.
    if (r == json.end() || e == json.end() || p == json.end() || !r->is_string() || !e->is_number_integer()
        || !p->is_number_integer())
        return std::nullopt;
    auto reason = fromString(r->get<std::string>());
    if (!reason)
        return std::nullopt;
    const auto code = e->get<int64_t>();
    if (code < INT32_MIN || code > INT32_MAX)
        return std::nullopt;
    // The JSON library stores large positive numbers as unsigned, and get<int64_t> would turn 2^63
    // into a negative id.
    if (p->is_number_unsigned() && p->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        return std::nullopt;
    return MPVEndFile{*reason, static_cast<int32_t>(code), p->get<int64_t>()};
}

// The format tells what data points to, so the casts must match it exactly. Formats not listed
// here become a none node.
MPVNode MPVEvent::valueOf(const mpv_event_property& property)
{
    if (!property.data)
        return {};
    switch (property.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING: {
        // For strings, data points to a char pointer, not to the characters, hence the extra
        // dereference. A null string becomes none, while an empty one stays a string node.
        const char* s = *static_cast<char* const*>(property.data);
        return s ? MPVNode::fromString(text(s, propertyText)) : MPVNode();
    }
    case MPV_FORMAT_FLAG:
        return MPVNode::fromFlag(*static_cast<const int*>(property.data) != 0);
    case MPV_FORMAT_INT64:
        return MPVNode::fromInt(*static_cast<const int64_t*>(property.data));
    case MPV_FORMAT_DOUBLE:
        return MPVNode::fromDouble(*static_cast<const double*>(property.data));
    case MPV_FORMAT_NODE:
        // propertyText is passed on so that texts nested in a node, such as the entries of a
        // metadata map, are read by the same rule as plain string values.
        return MPVNode::fromC(*static_cast<const mpv_node*>(property.data), propertyText);
    default:
        return {};
    }
}

MPVEvent MPVEvent::fromC(const mpv_event& event)
{
    const int32_t id = static_cast<int32_t>(event.event_id);
    // The number the caller gave with its asynchronous request; the three reply events carry it
    // back so that the answer can be matched to the request.
    const uint64_t requestID = event.reply_userdata;
    const int32_t error = event.error;
    switch (event.event_id) {
    case MPV_EVENT_SHUTDOWN:
        return {Shutdown{}};
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(event.data);
        // Other takes the name that Log would have, so name() reads the same with or without a
        // payload.
        if (!m)
            return {Other{id, "log-message"}};
        MPVLogMessage message{text(m->prefix), text(m->level), text(m->text)};
        // Strips every line feed at the end, so "a\n\n" becomes "a" and a text of line feeds alone
        // becomes empty. Line feeds inside the text stay.
        while (!message.text.empty() && message.text.back() == '\n')
            message.text.pop_back();
        return {Log{std::move(message)}};
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto* p = static_cast<const mpv_event_property*>(event.data);
        // The id and error are kept even without a payload, so a caller waiting for this request
        // can still be answered.
        if (!p)
            return {GetPropertyReply{requestID, error, {}, {}}};
        return {GetPropertyReply{requestID, error, text(p->name), valueOf(*p)}};
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
        return {SetPropertyReply{requestID, error}};
    case MPV_EVENT_COMMAND_REPLY: {
        const auto* c = static_cast<const mpv_event_command*>(event.data);
        return {CommandReply{requestID, error, c ? MPVNode::fromC(c->result) : MPVNode()}};
    }
    case MPV_EVENT_START_FILE: {
        const auto* s = static_cast<const mpv_event_start_file*>(event.data);
        return {StartFile{s ? s->playlist_entry_id : 0}};
    }
    case MPV_EVENT_END_FILE: {
        const auto* e = static_cast<const mpv_event_end_file*>(event.data);
        // The default record has reason unknown, error 0 and entry 0.
        if (!e)
            return {EndFile{MPVEndFile{}}};
        return {
            EndFile{MPVEndFile{MPVEndFile::reasonFromC(static_cast<int>(e->reason)), e->error, e->playlist_entry_id}}};
    }
    case MPV_EVENT_FILE_LOADED:
        return {FileLoaded{}};
    case MPV_EVENT_IDLE:
        return {Idle{}};
    case MPV_EVENT_AUDIO_RECONFIG:
        return {AudioReconfig{}};
    case MPV_EVENT_SEEK:
        return {Seek{}};
    case MPV_EVENT_PLAYBACK_RESTART:
        return {PlaybackRestart{}};
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(event.data);
        if (!p)
            return {Other{id, "property-change"}};
        // Carries no request id, so receivers tell properties apart by name.
        return {PropertyChange{text(p->name), valueOf(*p)}};
    }
    default:
        return {Other{id, eventName(id)}};
    }
}

std::string MPVEvent::name() const
{
    // std::visit needs an overload for each alternative of Payload, so a type added there without
    // a name here does not compile.
    struct Namer {
        std::string operator()(const Log&) const { return "log-message"; }
        std::string operator()(const PropertyChange&) const { return "property-change"; }
        std::string operator()(const StartFile&) const { return "start-file"; }
        std::string operator()(const EndFile&) const { return "end-file"; }
        std::string operator()(const CommandReply&) const { return "command-reply"; }
        std::string operator()(const SetPropertyReply&) const { return "set-property-reply"; }
        std::string operator()(const GetPropertyReply&) const { return "get-property-reply"; }
        std::string operator()(const Other& o) const { return o.name; }
        std::string operator()(const FileLoaded&) const { return "file-loaded"; }
        std::string operator()(const PlaybackRestart&) const { return "playback-restart"; }
        std::string operator()(const Seek&) const { return "seek"; }
        std::string operator()(const Idle&) const { return "idle"; }
        std::string operator()(const AudioReconfig&) const { return "audio-reconfig"; }
        std::string operator()(const Shutdown&) const { return "shutdown"; }
    };
    return std::visit(Namer{}, payload);
}

namespace MPVInfo {
unsigned long clientAPIVersion()
{
    const auto& library = LibMPV::shared();
    return library ? (*library)->clientAPIVersion() : 0;
}
} // namespace MPVInfo

} // namespace mpv
