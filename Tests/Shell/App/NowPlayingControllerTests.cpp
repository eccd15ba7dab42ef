/*
 * Checks how NowPlayingController turns player snapshots into what a desktop sees over MPRIS, and
 * how desktop calls come back to the player. Most tests start a private bus, build a controller on
 * it over a recording host and a hand-moved clock, push records with update(), and then look from
 * outside with playerctl, dbus-send, dbus-monitor or a signal recorder. Calls in the other
 * direction end in the host's vectors. An update counts as written when it reaches the host's
 * published list, which is separate from what is signalled on the bus. Tests whose tools are not
 * installed skip themselves.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <unistd.h>

#include "Core/Json.hpp"
#include "Core/Log.hpp"
#include "Shell/App/NowPlayingController.hpp"
#include "Support/Bus/PrivateBus.hpp"

using playback::NowPlayingInfo;
using shell::NowPlayingController;
using InfoState = NowPlayingInfo::State;
using testsupport::BusSignalRecorder;
using testsupport::PrivateBus;

namespace {

// Stands in for the player: it acts on nothing and keeps what the controller hands it, in order of
// arrival. Because a seek or volume request changes no state here, a test must feed the result
// back through update() or updateVolume() itself.
class RecordingHost : public shell::NowPlayingHost {
public:
    void perform(const core::RemoteCommand& command, std::string_view origin) override
    {
        // Command and origin are joined into one JSON string, so a single comparison checks both.
        // The expected strings in the tests depend on this exact text, with command before origin
        // and no spaces.
        commands.push_back(*core::Json::write({{"command", command.description()}, {"origin", std::string(origin)}}));
    }
    void seek(double seconds) override { seeks.push_back(seconds); }
    void setVolume(double percent) override { volumes.push_back(percent); }
    void recordPublished(const NowPlayingInfo& info) override { published.push_back(info); }

    std::vector<std::string> commands;
    std::vector<double> seeks;
    std::vector<double> volumes;
    // Grows by one for each record the controller decides to write, so its size is how the tests
    // tell a written update from a skipped one.
    std::vector<NowPlayingInfo> published;
};

// A seekable track of 3600 s. The rate is 1 while playing and 0 in the other states. Two calls
// with the same arguments give equal records, so a test can vary one field and know that this
// field alone caused the outcome.
NowPlayingInfo mix(double elapsed, InfoState state = InfoState::playing)
{
    NowPlayingInfo info;
    info.playbackState = state;
    info.title = "Deep Hours";
    info.artist = "Night Crew";
    info.albumTitle = "Techno";
    info.duration = 3600;
    info.elapsed = elapsed;
    info.rate = state == InfoState::playing ? 1 : 0;
    info.excludeFromSuggestions = true;
    info.streamId = "yt:abc-1";
    info.sourceTag = "mix";
    return info;
}

// A live record sets neither duration nor elapsed, which is why its length is expected to be
// missing from the metadata.
NowPlayingInfo live(InfoState state = InfoState::playing)
{
    NowPlayingInfo info;
    info.playbackState = state;
    info.title = "Morning Show";
    info.artist = "Radio One";
    info.albumTitle = "Talk";
    info.isLiveStream = true;
    info.rate = state == InfoState::playing ? 1 : 0;
    info.streamId = "radio:one";
    return info;
}

// What remains once nothing is loaded: stopped, with an album title but no title and no stream id.
// The album alone must not produce metadata, unlike a stopped mix(), which still names its stream.
NowPlayingInfo cleared()
{
    NowPlayingInfo info;
    info.playbackState = InfoState::stopped;
    info.albumTitle = "Techno";
    return info;
}

// Holds the bus, clock and host for one test. Controllers are locals of the test bodies, so they
// are destroyed before these members that they work with.
class NowPlayingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the bodies can use the
        // bus without checking it again.
        if (!bus.ok())
            GTEST_SKIP() << bus.skipReason().toStdString();
    }

    // True when the tool is present; callers skip on false.
    bool needs(const char* tool) { return PrivateBus::has(QString::fromUtf8(tool)); }

    // Runs playerctl against this player by name and returns its trimmed output. It checks that
    // the tool finished but not its exit code, so a request the player ignores does not fail here
    // and the caller has to check the effect.
    std::string playerctl(const QStringList& arguments)
    {
        QStringList all{QStringLiteral("--player=quillbox")};
        all += arguments;
        auto result = bus.run(QStringLiteral("playerctl"), all);
        EXPECT_TRUE(result.finished) << "playerctl " << arguments.join(' ').toStdString();
        return result.out.trimmed().toStdString();
    }

    // Lets queued commands run.
    void settle() { testsupport::pump(50); }

    // Tests move the clock by hand, so the position the controller expects depends on advance()
    // and not on how long the external tools take.
    PrivateBus bus;
    core::FakeTimeSource clock{core::dateFromSeconds(1'800'000'000)};
    RecordingHost host;
};

} // namespace

TEST_F(NowPlayingTest, ListsItselfWithItsIdentityAndDesktopEntry)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    EXPECT_EQ(controller.registeredName().toStdString(), "org.mpris.MediaPlayer2.quillbox");

    auto list = bus.run(QStringLiteral("playerctl"), {QStringLiteral("-l")});
    EXPECT_EQ(list.out.trimmed().toStdString(), "quillbox");

    // dbus-send prints strings in quotes, and searching with the quotes included makes the whole
    // value match, not just a part of it.
    for (auto [property, expected] : {std::pair{"Identity", "Quillbox"}, std::pair{"DesktopEntry", "quillbox"}}) {
        auto reply =
            bus.run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.mpris.MediaPlayer2.quillbox"),
                     QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     QStringLiteral("string:org.mpris.MediaPlayer2"), QStringLiteral("string:") + property});
        EXPECT_TRUE(reply.out.contains(QStringLiteral("\"%1\"").arg(expected))) << reply.out.toStdString();
    }
}

TEST_F(NowPlayingTest, SecondPlayerOnTheBusTakesAPerProcessName)
{
    NowPlayingController first(host, clock, bus.connect());
    RecordingHost otherHost;
    NowPlayingController second(otherHost, clock, bus.connect());
    EXPECT_EQ(first.registeredName().toStdString(), "org.mpris.MediaPlayer2.quillbox");
    // Both controllers live in this process, so the suffix is the test's own pid. The first must
    // still hold the plain name at this point, or the second would have no reason to take the
    // longer one.
    EXPECT_EQ(second.registeredName().toStdString(),
              "org.mpris.MediaPlayer2.quillbox.instance" + std::to_string(::getpid()));
}

TEST_F(NowPlayingTest, StatusFollowsTheRecordsState)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    const std::vector<std::pair<NowPlayingInfo, std::string>> cases = {
        {mix(10), "Playing"},
        {mix(10, InfoState::paused), "Paused"},
        {mix(10, InfoState::interrupted), "Paused"}, // buffering and tuning
        {mix(10, InfoState::stopped), "Stopped"},
        {mix(10, InfoState::unknown), "Stopped"},
        {cleared(), "Stopped"},
    };
    // One controller goes through all the cases in turn, so each status has to replace the one
    // before it.
    for (const auto& [info, expected] : cases) {
        controller.update(info, false);
        EXPECT_EQ(playerctl({QStringLiteral("status")}), expected) << toString(info.playbackState);
    }
}

TEST_F(NowPlayingTest, MethodsPerformCommandsWithTheMediaKeyOrigin)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    controller.update(mix(10), true);

    const std::vector<std::pair<QString, std::string>> cases = {
        {QStringLiteral("play-pause"), "quillbox://toggle"}, {QStringLiteral("play"), "quillbox://play"},
        {QStringLiteral("pause"), "quillbox://pause"},       {QStringLiteral("stop"), "quillbox://stop"},
        {QStringLiteral("next"), "quillbox://next"},         {QStringLiteral("previous"), "quillbox://previous"},
    };
    for (const auto& [verb, command] : cases) {
        host.commands.clear();
        playerctl({verb});
        // The command may still be queued when playerctl returns; checking the host without this
        // wait could find the list empty.
        settle();
        // Exactly one entry is required, so a verb that fired twice would fail as well as one that
        // was lost.
        ASSERT_EQ(host.commands.size(), 1u) << verb.toStdString();
        EXPECT_EQ(host.commands[0], R"({"command":")" + command + R"(","origin":"mediaKey"})");
    }

    // Raise and Quit belong to the root MPRIS interface and not to its Player interface, so they
    // are called directly. Raise arrives as the bare scheme with no action after it.
    for (auto [method, command] : {std::pair{"Raise", "quillbox://"}, std::pair{"Quit", "quillbox://quit"}}) {
        host.commands.clear();
        bus.run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.mpris.MediaPlayer2.quillbox"), QStringLiteral("/org/mpris/MediaPlayer2"),
                 QStringLiteral("org.mpris.MediaPlayer2.") + method});
        settle();
        ASSERT_EQ(host.commands.size(), 1u) << method;
        EXPECT_EQ(host.commands[0], R"({"command":")" + std::string(command) + R"(","origin":"mediaKey"})");
    }
}

TEST_F(NowPlayingTest, PositionSeeksAMixOnlyAndRelativeSeeksDoNothing)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());

    controller.update(mix(10), true);
    playerctl({QStringLiteral("position"), QStringLiteral("30")});
    settle();
    // playerctl takes seconds while MPRIS carries microseconds, so 30 travels as 30000000 and must
    // reach the host as 30 again.
    ASSERT_EQ(host.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(host.seeks[0], 30);

    // Relative steps, beyond the end and a stale track id change nothing.
    playerctl({QStringLiteral("position"), QStringLiteral("5+")});
    // 7200 s lies past the 3600 s length. The SetPosition call after it asks for 20000000 µs, or
    // 20 s, which is inside the track, so the foreign track id is the sole reason to refuse it.
    playerctl({QStringLiteral("position"), QStringLiteral("7200")});
    bus.run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.mpris.MediaPlayer2.quillbox"), QStringLiteral("/org/mpris/MediaPlayer2"),
             QStringLiteral("org.mpris.MediaPlayer2.Player.SetPosition"),
             QStringLiteral("objpath:/org/quillbox/track/other"), QStringLiteral("int64:20000000")});
    playerctl({QStringLiteral("open"), QStringLiteral("https://example.invalid/x.mp3")});
    settle();
    EXPECT_EQ(host.seeks.size(), 1u);
    EXPECT_TRUE(host.commands.empty());

    // With seeking off and a live record, the same request that worked for the mix must leave the
    // count at 1.
    controller.update(live(), false);
    playerctl({QStringLiteral("position"), QStringLiteral("30")});
    settle();
    EXPECT_EQ(host.seeks.size(), 1u);
}

TEST_F(NowPlayingTest, MetadataCarriesTheTrackAndLength)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    controller.update(mix(10), true);
    // The stream id becomes part of a D-Bus object path, which allows only letters, digits and
    // underscores in an element. Other characters turn into an underscore and their hex code: ':'
    // is 3A and '-' is 2D, so "yt:abc-1" gives yt_3Aabc_2D1. The length of 3600 s is shown as
    // 3600000000 µs.
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{mpris:trackid}}|{{title}}|{{artist}}|{{album}}|{{mpris:length}}")}),
              "'/org/quillbox/track/yt_3Aabc_2D1'|Deep Hours|Night Crew|Techno|3600000000");
    // playerctl moves a playing position on by its own clock; a paused one stands.
    controller.update(mix(10, InfoState::paused), true);
    EXPECT_EQ(playerctl({QStringLiteral("position")}), "10.000000");

    controller.update(live(), false);
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{mpris:trackid}}|{{title}}|{{mpris:length}}")}),
              "'/org/quillbox/track/radio_3Aone'|Morning Show|");
}

TEST_F(NowPlayingTest, SteadyPlaybackWritesNothingAndAJumpIsASeek)
{
    NowPlayingController controller(host, clock, bus.connect());
    BusSignalRecorder recorder(bus.connect(), bus.connect());
    // The recorder's marker goes out on its own connection; sync on the player's too.
    controller.update(mix(0), true);
    ASSERT_TRUE(recorder.sync());
    testsupport::pump(100);
    ASSERT_EQ(host.published.size(), 1u);
    // The first update may take more than one signal, so later checks compare with this baseline
    // and not with a fixed number.
    const auto firstChanges = recorder.changed.size();
    EXPECT_GE(firstChanges, 1u);

    // Reported positions wobble around the clock: 1.4, 1.6, 3.4, 3.6 and so on up to 9.6. Each is
    // 0.4 s from where the record written at 0 would be by then, and that much drift must cause
    // neither a write nor a signal.
    for (int second = 1; second <= 10; ++second) {
        clock.advance(1);
        controller.update(mix(second + (second % 2 ? 0.4 : -0.4)), true);
    }
    testsupport::pump(100);
    EXPECT_EQ(host.published.size(), 1u);
    EXPECT_EQ(recorder.changed.size(), firstChanges);
    EXPECT_TRUE(recorder.seeked.empty());

    clock.advance(1);
    // Eleven seconds after the record at 0 the expected position is 11, so 40 is a jump. It is
    // written and sent as Seeked in microseconds, while the PropertiesChanged count stays put,
    // since MPRIS does not announce Position that way.
    controller.update(mix(40), true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !recorder.seeked.empty(); }, 30000));
    EXPECT_EQ(recorder.seeked[0], 40'000'000);
    EXPECT_EQ(host.published.size(), 2u);
    EXPECT_EQ(recorder.changed.size(), firstChanges);
}

// A plain TEST without the fixture, so it also runs where no private bus can be started.
TEST(NowPlayingWriteRule, FollowsTheLastWrittenRecord)
{
    // No bus: the write rule and the records still hold.
    RecordingHost host;
    core::FakeTimeSource clock(core::dateFromSeconds(1'800'000'000));
    // A QDBusConnection made from an unknown name is simply not connected, so no name gets
    // registered, yet update() must go on recording.
    NowPlayingController controller(host, clock, QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_TRUE(controller.registeredName().isEmpty());

    // The first record is always written, even the cleared one.
    controller.update(cleared(), false);
    ASSERT_EQ(host.published.size(), 1u);
    EXPECT_TRUE(controller.metadata().isEmpty());
    EXPECT_EQ(controller.playbackStatus().toStdString(), "Stopped");

    // Paused: the position does not move by itself, so 3 s further on is written.
    controller.update(mix(10, InfoState::paused), true);
    ASSERT_EQ(host.published.size(), 2u);
    clock.advance(3);
    // For a playing record 10 + 3 = 13 would be just the expected position and nothing would be
    // written; here the paused state is what makes it a change.
    controller.update(mix(13, InfoState::paused), true);
    EXPECT_EQ(host.published.size(), 3u);

    // Only the position missing: nothing written.
    auto noElapsed = mix(13, InfoState::paused);
    noElapsed.elapsed.reset();
    controller.update(noElapsed, true);
    EXPECT_EQ(host.published.size(), 3u);

    // A change the bus does not show is still written; CanSeek follows on its own.
    auto tagged = mix(13, InfoState::paused);
    tagged.sourceTag = "other";
    // The position is still 13 and the clock has not moved, so sourceTag is the one difference
    // from the last written record. CanSeek comes from the second argument, not from the record.
    controller.update(tagged, false);
    EXPECT_EQ(host.published.size(), 4u);
    EXPECT_FALSE(controller.canSeek());

    // A stopped record that names a stream keeps its metadata.
    controller.update(mix(13, InfoState::stopped), false);
    EXPECT_EQ(controller.playbackStatus().toStdString(), "Stopped");
    EXPECT_EQ(controller.metadata().value(QStringLiteral("xesam:title")).toString().toStdString(), "Deep Hours");

    controller.shutdown();
    controller.update(mix(50), true);
    // The fifth write was the stopped record above; the update after shutdown() adds none.
    EXPECT_EQ(host.published.size(), 5u);
}

TEST_F(NowPlayingTest, OnlyRealChangesAreAnnounced)
{
    NowPlayingController controller(host, clock, bus.connect());
    BusSignalRecorder recorder(bus.connect(), bus.connect());
    controller.update(mix(10, InfoState::paused), false);
    testsupport::pump(100);
    // Drops the signals of the first record, so that what follows comes from the tagged update
    // alone.
    recorder.changed.clear();

    auto tagged = mix(10, InfoState::paused);
    tagged.sourceTag = "other";
    controller.update(tagged, true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !recorder.changed.empty(); }, 30000));
    // Waiting stops at the first signal; this extra time lets an unwanted second one arrive before
    // the count is checked.
    testsupport::pump(100);
    ASSERT_EQ(recorder.changed.size(), 1u);
    // The changed sourceTag has no counterpart on the bus, so the switch of seeking from false to
    // true is all that may be announced.
    EXPECT_EQ(recorder.changed[0].properties.keys(), QStringList{QStringLiteral("CanSeek")});

    recorder.changed.clear();
    controller.update(cleared(), true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !recorder.changed.empty(); }, 30000));
    // Status and metadata must come together in the first signal, so a listener does not see a
    // stopped player with the old track.
    const auto& properties = recorder.changed[0].properties;
    EXPECT_EQ(properties.value(QStringLiteral("PlaybackStatus")).toString().toStdString(), "Stopped");
    ASSERT_TRUE(properties.contains(QStringLiteral("Metadata")));
}

TEST_F(NowPlayingTest, ShutdownLeavesTheBus)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    controller.update(mix(10), true);
    // The controller object is still alive here, so it is shutdown() and not destruction that must
    // release the name.
    controller.shutdown();
    auto list = bus.run(QStringLiteral("playerctl"), {QStringLiteral("-l")});
    EXPECT_FALSE(list.out.contains(QStringLiteral("quillbox")));
    controller.update(mix(50), true);
    EXPECT_EQ(host.published.size(), 1u);
}

TEST_F(NowPlayingTest, MonitorSeesNoChangesDuringSteadyPlaybackAndASeekedAfterAJump)
{
    if (!needs("dbus-monitor"))
        GTEST_SKIP() << "dbus-monitor is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    controller.update(mix(0), true);
    // The first record's signals have to be out before the monitor starts, or its
    // PropertiesChanged would show up in the output and fail the test.
    testsupport::pump(100);

    auto monitor =
        bus.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session"), QStringLiteral("--profile"),
                                                   QStringLiteral("type='signal',path='/org/mpris/MediaPlayer2'")});
    // Gives dbus-monitor time to attach; signals sent earlier would be missed, and the Seeked
    // count could come out as 0.
    testsupport::pump(300);
    for (int second = 1; second <= 5; ++second) {
        clock.advance(1);
        controller.update(mix(second), true);
    }
    clock.advance(1);
    controller.update(mix(120), true);
    testsupport::pump(300);
    const QString out = PrivateBus::stop(*monitor);
    EXPECT_FALSE(out.contains(QStringLiteral("PropertiesChanged"))) << out.toStdString();
    // The profile format separates its columns with tabs, so the leading tab ties the match to the
    // start of a column. Five steady seconds followed by a jump to 120 must give exactly one
    // Seeked.
    EXPECT_EQ(out.count(QStringLiteral("\tSeeked")), 1) << out.toStdString();
}

TEST_F(NowPlayingTest, VolumeIsThePlayersAndAWriteGoesToItAsTheSliderWould)
{
    if (!needs("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    NowPlayingController controller(host, clock, bus.connect());
    // The player counts volume in percent and MPRIS as a fraction, so 80 reads back as 0.8 and a
    // written 0.3 reaches the host as 30. No record has been published, so volume does not depend
    // on one.
    controller.updateVolume(80);
    EXPECT_EQ(playerctl({QStringLiteral("volume")}), "0.800000");

    playerctl({QStringLiteral("volume"), QStringLiteral("0.3")});
    settle();
    EXPECT_EQ(host.volumes, std::vector<double>{30});
    // The bus shows the player's volume, which comes back with the next snapshot.
    EXPECT_EQ(playerctl({QStringLiteral("volume")}), "0.800000");
    controller.updateVolume(30);
    EXPECT_EQ(playerctl({QStringLiteral("volume")}), "0.300000");

    // Out of range and not a number: clamped, and NaN as 0, as the volume slider takes them.
    host.volumes.clear();
    // Traced in order: 1.5 becomes 100, -0.2 becomes 0, NaN becomes 0 and 0.25 becomes 25.
    for (double fraction : {1.5, -0.2, std::numeric_limits<double>::quiet_NaN(), 0.25})
        controller.setVolume(fraction);
    settle();
    EXPECT_EQ(host.volumes, (std::vector<double>{100, 0, 0, 25}));
    // Percent values beyond the range read back within it.
    controller.updateVolume(250);
    EXPECT_EQ(controller.volume(), 1.0);
}

TEST_F(NowPlayingTest, AVolumeChangeIsAnnouncedOnce)
{
    NowPlayingController controller(host, clock, bus.connect());
    BusSignalRecorder recorder(bus.connect(), bus.connect());
    // Picks the volumes out of the recorded changes in order, passing over signals that carry
    // other properties.
    const auto announced = [&] {
        std::vector<double> values;
        for (const auto& change : recorder.changed)
            if (change.properties.contains(QStringLiteral("Volume")))
                values.push_back(change.properties.value(QStringLiteral("Volume")).toDouble());
        return values;
    };
    controller.updateVolume(80);
    controller.updateVolume(80);
    controller.updateVolume(40);
    // Three updates must give two announcements, as the repeated 80 changes nothing. The pump that
    // follows leaves room for a surplus one, which would make the list longer than 0.8, 0.4.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return announced().size() >= 2; }, 30000));
    testsupport::pump(100);
    EXPECT_EQ(announced(), (std::vector<double>{0.8, 0.4}));
}
