// C events to values, end-file reasons and the client's error texts.
#include <gtest/gtest.h>

#include "MPV/LibMPV.hpp"
#include "MPV/MPVError.hpp"
#include "MPV/MPVEvent.hpp"

using mpv::MPVEndFile;
using mpv::MPVError;
using mpv::MPVEvent;

namespace {

// libmpv's own texts, through the loader the client uses.
std::string libmpvError(int code)
{
    // The result is an expected-like value that is held for the whole process, so a library that
    // failed to load is reported by each test that needs it.
    const auto& library = mpv::LibMPV::shared();
    EXPECT_TRUE(library) << library.error();
    // The empty text avoids reading a library that is not there; the failure has already been
    // recorded above.
    return library ? (*library)->errorString(code) : "";
}

std::string libmpvEventName(mpv_event_id id)
{
    const auto& library = mpv::LibMPV::shared();
    EXPECT_TRUE(library) << library.error();
    return library ? (*library)->eventName(id) : "";
}

// The C records as libmpv hands them over; what they point to stays the caller's.
mpv_event cEvent(mpv_event_id id, void* data = nullptr)
{
    // Zeroing the record leaves the error and the reply id at 0 unless a test sets them.
    mpv_event event{};
    event.event_id = id;
    event.data = data;
    return event;
}

// What data must point to depends on the format: a double for MPV_FORMAT_DOUBLE, a char* variable
// for MPV_FORMAT_STRING, an mpv_node for MPV_FORMAT_NODE.
mpv_event_property cProperty(const char* name, mpv_format format, void* data)
{
    mpv_event_property property{};
    property.name = name;
    property.format = format;
    property.data = data;
    return property;
}

mpv_event_log_message cLogMessage(const char* prefix, const char* level, const char* text)
{
    mpv_event_log_message message{};
    message.prefix = prefix;
    message.level = level;
    message.text = text;
    return message;
}

} // namespace

TEST(MPVEvent, LogMessages)
{
    // Both trailing newlines must go, not just one.
    mpv_event_log_message m = cLogMessage("ffmpeg", "error", "broken\n\n");
    mpv_event e = cEvent(MPV_EVENT_LOG_MESSAGE, &m);
    const MPVEvent logEvent = MPVEvent::fromC(e);
    auto log = logEvent.as<MPVEvent::Log>();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->message, (mpv::MPVLogMessage{"ffmpeg", "error", "broken"}));

    // All three text pointers are null here and must read as empty strings.
    mpv_event_log_message empty{};
    e.data = &empty;
    EXPECT_EQ(MPVEvent::fromC(e).as<MPVEvent::Log>()->message, mpv::MPVLogMessage{});

    // A log event without its record cannot become a Log, so it falls back to Other, which keeps
    // the id and libmpv's name for it.
    e.data = nullptr;
    const MPVEvent otherEvent = MPVEvent::fromC(e);
    auto other = otherEvent.as<MPVEvent::Other>();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name, "log-message");
    EXPECT_EQ(other->id, MPV_EVENT_LOG_MESSAGE);
}

// Each raw reason is converted with the same error and entry id, which must come through unchanged
// whatever the reason. The raw value 1 is a gap in libmpv's numbering, while 6 and -1 lie outside
// it; all three become unknown.
TEST(MPVEvent, EndFileReasons)
{
    struct Case {
        int raw;
        MPVEndFile::Reason reason;
    };
    const Case cases[] = {
        {0, MPVEndFile::Reason::eof},     {1, MPVEndFile::Reason::unknown},  {2, MPVEndFile::Reason::stop},
        {3, MPVEndFile::Reason::quit},    {4, MPVEndFile::Reason::error},    {5, MPVEndFile::Reason::redirect},
        {6, MPVEndFile::Reason::unknown}, {-1, MPVEndFile::Reason::unknown},
    };
    for (const auto& c : cases) {
        mpv_event_end_file end{};
        end.reason = static_cast<mpv_end_file_reason>(c.raw);
        end.error = -13;
        end.playlist_entry_id = 4;
        const MPVEvent gotEvent = MPVEvent::fromC(cEvent(MPV_EVENT_END_FILE, &end));
        auto got = gotEvent.as<MPVEvent::EndFile>();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->endFile, (MPVEndFile{c.reason, -13, 4})) << c.raw;
    }
    // Unlike a log message, an end-file event without a record keeps its type and takes default
    // values.
    EXPECT_EQ(MPVEvent::fromC(cEvent(MPV_EVENT_END_FILE)).as<MPVEvent::EndFile>()->endFile, MPVEndFile{});
}

TEST(MPVEvent, EndFileErrorTextAndJson)
{
    // The code alone is not enough: -13 gives no text when the reason is eof, since only the
    // reason error has one.
    EXPECT_FALSE((MPVEndFile{MPVEndFile::Reason::eof, -13, 1}).errorDescription());
    EXPECT_EQ((MPVEndFile{MPVEndFile::Reason::error, MPV_ERROR_LOADING_FAILED, 1}).errorDescription(),
              libmpvError(MPV_ERROR_LOADING_FAILED));
    EXPECT_EQ(libmpvError(MPV_ERROR_LOADING_FAILED), "loading failed");

    // The initializer order is reason, error, entry id, while the JSON text lists its keys
    // alphabetically.
    MPVEndFile end{MPVEndFile::Reason::redirect, -2, 9};
    EXPECT_EQ(end.toJson().dump(), R"({"error":-2,"playlistEntryID":9,"reason":"redirect"})");
    EXPECT_EQ(MPVEndFile::fromJson(end.toJson()), end);
    // An unfamiliar reason in JSON is refused, not read as unknown the way an unfamiliar C value
    // is.
    auto bad = end.toJson();
    bad["reason"] = "paused";
    EXPECT_FALSE(MPVEndFile::fromJson(bad));
}

// One C event is reused with changing ids and never has data. That is enough for a shutdown or a
// command reply, but a property change without its record falls back to Other.
TEST(MPVEvent, OtherIdsAndPlainCases)
{
    mpv_event e = cEvent(MPV_EVENT_QUEUE_OVERFLOW);
    const MPVEvent otherEvent = MPVEvent::fromC(e);
    auto other = otherEvent.as<MPVEvent::Other>();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name, libmpvEventName(MPV_EVENT_QUEUE_OVERFLOW));
    e.event_id = MPV_EVENT_NONE;
    EXPECT_TRUE(MPVEvent::fromC(e).is<MPVEvent::Other>());
    e.event_id = MPV_EVENT_SHUTDOWN;
    EXPECT_TRUE(MPVEvent::fromC(e).is<MPVEvent::Shutdown>());
    e.event_id = MPV_EVENT_PROPERTY_CHANGE;
    EXPECT_EQ(MPVEvent::fromC(e).as<MPVEvent::Other>()->name, "property-change");
    e.event_id = MPV_EVENT_COMMAND_REPLY;
    // libmpv hands back the number given with the command in reply_userdata, and this becomes the
    // request id.
    e.reply_userdata = 42;
    e.error = -4;
    const MPVEvent replyEvent = MPVEvent::fromC(e);
    auto reply = replyEvent.as<MPVEvent::CommandReply>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->requestID, 42u);
    EXPECT_EQ(reply->error, -4);
    EXPECT_TRUE(reply->result.isNone());
}

TEST(MPVEvent, PropertyValues)
{
    double d = 12.5;
    mpv_event_property p = cProperty("time-pos", MPV_FORMAT_DOUBLE, &d);
    // The event holds a pointer to p, so the later changes to p are seen by the next fromC without
    // building the event again.
    const mpv_event e = cEvent(MPV_EVENT_PROPERTY_CHANGE, &p);
    const MPVEvent changeEvent = MPVEvent::fromC(e);
    auto change = changeEvent.as<MPVEvent::PropertyChange>();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->name, "time-pos");
    EXPECT_EQ(change->value, mpv::MPVNode::fromDouble(12.5));
    // A value needs both a format and data: a double format with null data is none, and so is a
    // none format whose data pointer is set.
    p.data = nullptr;
    EXPECT_TRUE(MPVEvent::fromC(e).as<MPVEvent::PropertyChange>()->value.isNone());
    p.format = MPV_FORMAT_NONE;
    p.data = &d;
    EXPECT_TRUE(MPVEvent::fromC(e).as<MPVEvent::PropertyChange>()->value.isNone());
}

TEST(MPVError, Texts)
{
    EXPECT_EQ(MPVError::createFailed().description(), "mpv_create failed");
    EXPECT_EQ(MPVError::shutDown().description(), "mpv client is shut down");
    EXPECT_EQ(MPVError::command(-4).description(), "mpv command failed: " + libmpvError(-4));
    EXPECT_EQ(MPVError::initializeFailed(-1).description(), "mpv_initialize failed: " + libmpvError(-1));
    EXPECT_EQ(MPVError::invalidOptions(mpv::LoadFileOptionsError::invalidValue("start=-1.0")).description(),
              "invalid loadfile options: invalidValue(\"start=-1.0\")");
    // Quotes and line breaks are escaped, so the message stays on one line and shows where the
    // name ends.
    EXPECT_EQ(MPVError::invalidOptions(mpv::LoadFileOptionsError::invalidHeaderName("a \"b\"\n")).description(),
              "invalid loadfile options: invalidHeaderName(\"a \\\"b\\\"\\n\")");
    EXPECT_NE(MPVError::shutDown(), MPVError::createFailed());
    EXPECT_EQ(MPVError::command(-4), MPVError::command(-4));
    // Equality looks at the code as well as the kind of error.
    EXPECT_NE(MPVError::command(-4), MPVError::command(-5));
    EXPECT_GE(mpv::MPVInfo::clientAPIVersion(), static_cast<unsigned long>(MPV_MAKE_VERSION(2, 0)));
}

TEST(MPVEvent, PropertyTextsInLatin1AreReadAsWindows1252)
{
    // A stream's tags, as a server without a charset sends them.
    mpv_node title{};
    title.format = MPV_FORMAT_STRING;
    // The literal is split after some bytes because a hex escape takes in all the hex digits that
    // follow: \xEF directly before c would be read as one longer escape. The HTML entity is plain
    // text to the conversion and stays as it is.
    title.u.string = const_cast<char*>("\xDCn\xEF"
                                       "c\xF8"
                                       "d\xE9 Stra\xDF"
                                       "e &#8211; Caf\xE9 Ni\xF1o");
    char* keys[] = {const_cast<char*>("icy-title")};
    // Keys and values are parallel arrays, here with one entry each.
    mpv_node_list list{1, &title, keys};
    mpv_node metadata{};
    metadata.format = MPV_FORMAT_NODE_MAP;
    metadata.u.list = &list;
    mpv_event_property p = cProperty("metadata", MPV_FORMAT_NODE, &metadata);
    const mpv_event e = cEvent(MPV_EVENT_PROPERTY_CHANGE, &p);
    const MPVEvent changeEvent = MPVEvent::fromC(e);
    auto change = changeEvent.as<MPVEvent::PropertyChange>();
    ASSERT_TRUE(change);
    ASSERT_TRUE(change->value.subscript("icy-title"));
    EXPECT_EQ(change->value.subscript("icy-title")->string(), "Ünïcødé Straße &#8211; Café Niño");

    // For a string property libmpv passes the address of the char pointer, hence the variable and
    // the &plain below.
    char* plain = const_cast<char*>("Caf\xE9");
    p.name = "media-title";
    p.format = MPV_FORMAT_STRING;
    p.data = &plain;
    EXPECT_EQ(MPVEvent::fromC(e).as<MPVEvent::PropertyChange>()->value.string(), "Café");

    // libmpv's own messages keep the replacement character.
    mpv_event_log_message m = cLogMessage("ffmpeg", "error", "caf\xE9");
    EXPECT_EQ(MPVEvent::fromC(cEvent(MPV_EVENT_LOG_MESSAGE, &m)).as<MPVEvent::Log>()->message.text, "caf\xEF\xBF\xBD");
}
