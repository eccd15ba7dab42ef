// The real binary's modern window under a real X server (Xvfb with openbox): a fresh profile's
// window and its genre popover driven by the keyboard, the equalizer panel kept across a relaunch,
// and Ctrl+Shift+M fading the modern window out for the classic ones.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/StopProcess.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
using testsupport::WaitMode;
using testsupport::XDisplay;

namespace {

// Every launch goes through start(), which hands this one feed to --feed, so both launches of the
// relaunch test see the same feed.
const fs::path modernEndFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";
// Only ends a hung test: a start beside a full load on two cores can take half a minute.
constexpr int modernEndDeadlineMs = 120000;

// A file caught empty or half written parses as discarded and comes back as nullopt. Polling
// callers treat that as "not yet" and read again, where the throwing form of parse would end the
// test.
std::optional<nlohmann::json> modernEndJson(const fs::path& file)
{
    auto json = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// Looks for one JSON object per line whose event and origin both match. An empty key accepts the
// first such line whatever else it holds; otherwise the field named by key must equal value. The
// compared fields have to be strings where present, since value() with a string default throws on
// another type.
bool modernEndHasMetric(const fs::path& profile, const std::string& event, const std::string& key,
                        const std::string& value, const std::string& origin)
{
    const std::string text = testsupport::readFile(profile / "Logs" / "metrics.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack its newline: find then gives npos and min clamps it to the text's
        // size. For the five characters "{}\n{}" the ends are 2 and 5, start goes 0, 3, 6, and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto line = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
        start = end + 1;
        // The is_object test has to come first: a torn line is a discarded value, and value()
        // throws on anything that is not an object.
        if (!line.is_object() || line.value("event", "") != event || line.value("origin", "") != origin)
            continue;
        if (key.empty() || line.value(key, "") == value)
            return true;
    }
    return false;
}

bool modernEndWait(const std::function<bool()>& done, int milliseconds)
{
    return testsupport::waitUntil(done, milliseconds, WaitMode::sleep);
}

// Each test gets its own fixture object, and with it its own temporary directory, profile and X
// server. The helpers find windows by asking X from outside the process and read the player's
// state from the files in its profile.
class ModernStyleEndToEnd : public ::testing::Test {
protected:
    using Geometry = XDisplay::Geometry;

    // A skip raised here keeps the test body from running, so the bodies and helpers use x without
    // testing it again. The display starts only after the binary is known to be built.
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        x.emplace(XDisplay::WindowManager::openbox);
        if (!x->ok())
            GTEST_SKIP() << x->skipReason().toStdString();
        env = x->environment(testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus"));
    }

    // The profile path is the same for every start within a test, so a second start finds what the
    // first one left there.
    bool start(testsupport::VardleProcess& player) const
    {
        return player.start({"--profile", profile.string(), "--feed", modernEndFeed.string()}, env, temp.path());
    }

    // The player's visible windows, its popovers included.
    std::vector<QString> windowsOf(const testsupport::VardleProcess& player) const
    {
        const QString out =
            x->run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(player.pid())}).out.trimmed();
        std::vector<QString> ids;
        // Splitting an empty string still yields one empty entry. Without this test a player with
        // no windows would count as having one, and the waits for size() == 1 would pass wrongly.
        if (!out.isEmpty()) {
            for (const QString& id : out.split('\n'))
                ids.push_back(id);
        }
        return ids;
    }
    // A visible window of the player of that size, once there is one.
    std::optional<QString> windowOfSize(const testsupport::VardleProcess& player, int width, int height,
                                        int milliseconds) const
    {
        std::optional<QString> found;
        modernEndWait(
            [&] {
                for (const QString& id : windowsOf(player)) {
                    // A window can vanish between the search and this question, so an id without a
                    // geometry is passed over.
                    const auto frame = x->geometry(id);
                    if (frame && frame->width == width && frame->height == height)
                        found = id;
                }
                return found.has_value();
            },
            milliseconds);
        return found;
    }
    // The main window "Quillbox" at that size.
    std::optional<QString> mainWindowOfSize(int width, int height, int milliseconds = modernEndDeadlineMs) const
    {
        std::optional<QString> found;
        modernEndWait(
            [&] {
                // The title alone is not enough: while the window grows from 342 to 570 high it is
                // found at its old size first, and the outer loop goes on asking until the size
                // fits too.
                const auto id = x->waitForWindow("^Quillbox$", 200);
                const auto frame = id ? x->geometry(*id) : std::nullopt;
                if (frame && frame->width == width && frame->height == height)
                    found = id;
                return found.has_value();
            },
            milliseconds);
        return found;
    }
    std::optional<nlohmann::json> state() const { return modernEndJson(profile / "debug" / "state.json"); }
    // The debug state once `holds` is true of it (the last one read otherwise).
    std::optional<nlohmann::json> stateWhere(const std::function<bool(const nlohmann::json&)>& holds,
                                             int milliseconds = modernEndDeadlineMs) const
    {
        // Each poll overwrites this, so after a timeout it holds the final read, which may be
        // nullopt or a state that does not satisfy `holds`.
        std::optional<nlohmann::json> last;
        modernEndWait(
            [&] {
                last = state();
                return last && holds(*last);
            },
            milliseconds);
        return last;
    }
    // Gives an empty string when "ui" or the key is missing or has another type, so predicates can
    // run on an incomplete state without throwing.
    static std::string uiField(const nlohmann::json& state, const char* key)
    {
        const auto ui = state.find("ui");
        if (ui == state.end() || !ui->is_object())
            return {};
        const auto value = ui->find(key);
        return value != ui->end() && value->is_string() ? value->get<std::string>() : std::string{};
    }
    // The first launch opens the genre popover by itself; Escape closes it.
    void closeFirstLaunchPopover(const testsupport::VardleProcess& player) const
    {
        // Escape goes to whatever has the focus, so the popover must be on screen before the key
        // is sent. Its size tells it from the main window.
        ASSERT_TRUE(windowOfSize(player, 384, 194, modernEndDeadlineMs)) << "the genre popover did not open by itself";
        x->run("xdotool", {"key", "Escape"});
        ASSERT_TRUE(modernEndWait([&] { return windowsOf(player).size() == 1; }, modernEndDeadlineMs));
    }

    // Must stay above profile, whose initializer uses it. Members are destroyed in reverse, so the
    // display is gone before the directory is.
    testsupport::TempDir temp;
    fs::path profile = temp / "P";
    std::optional<XDisplay> x;
    QProcessEnvironment env;
};

} // namespace

TEST_F(ModernStyleEndToEnd, AFreshProfileOpensTheGenrePopoverAndTheKeyboardPicksJazz)
{
    testsupport::VardleProcess player;
    ASSERT_TRUE(start(player));
    const auto main = mainWindowOfSize(460, 342);
    ASSERT_TRUE(main) << player.standardError();

    const auto modern = stateWhere([](const nlohmann::json& s) { return uiField(s, "mode") == "modern"; });
    ASSERT_TRUE(modern) << testsupport::readFile(profile / "debug" / "state.json");
    EXPECT_EQ(uiField(*modern, "skinClass"), "modern");
    // Indexing a const object with a missing key is undefined in nlohmann::json, so this has to
    // stop the test before the next line.
    ASSERT_TRUE(modern->contains("skin"));
    EXPECT_EQ((*modern)["skin"].value("id", ""), "modern");

    const auto popover = windowOfSize(player, 384, 194, modernEndDeadlineMs);
    ASSERT_TRUE(popover) << "no genre popover after the launch";
    const auto window = x->geometry(*main);
    const auto under = x->geometry(*popover);
    ASSERT_TRUE(window && under);
    // Under the genre chip: the card sits 40 px into the window (its shadow's margin) and the chip
    // spans from x 162 to at least 262 down to y 82 of the window. The popover's top comes just
    // below that, and the popover's width takes in the chip.
    const int top = under->y - window->y;
    EXPECT_GE(top, 82);
    EXPECT_LE(top, 112);
    // With a popover 384 wide, this and the next check together allow its left edge from 122 px
    // left of the window to 162 px inside it.
    EXPECT_LE(under->x, window->x + 162);
    EXPECT_GE(under->x + under->width, window->x + 262);
    EXPECT_TRUE(stateWhere([](const nlohmann::json& s) { return uiField(s, "openMenu") == "genre"; }))
        << testsupport::readFile(profile / "debug" / "state.json");
    x->screenshot(testsupport::testingPicture("modern-genre-popover.png").string());

    // No window is named, so the keys reach the focused one; the popover has to be open and
    // focused by now.
    x->run("xdotool", {"key", "j", "Return"});
    const auto jazz = stateWhere([](const nlohmann::json& s) { return s.value("genre", "") == "jazz"; });
    // stateWhere also returns a state after a timeout, hence the second look at the genre.
    EXPECT_TRUE(jazz && jazz->value("genre", "") == "jazz") << testsupport::readFile(profile / "debug" / "state.json");
    EXPECT_TRUE(
        modernEndWait([&] { return modernEndHasMetric(profile, "command", "", "", "skin.auto"); }, modernEndDeadlineMs))
        << testsupport::readFile(profile / "Logs" / "metrics.jsonl");
    EXPECT_TRUE(modernEndWait([&] { return windowsOf(player).size() == 1; }, modernEndDeadlineMs))
        << "the popover stayed open";

    const fs::path shot = testsupport::testingPicture("modern-window.png");
    ASSERT_EQ(x->run("import", {"-window", *main, QString::fromStdString(shot.string())}).exitCode, 0);
    const QImage picture(QString::fromStdString(shot.string()));
    EXPECT_EQ(picture.size(), QSize(460, 342));
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}

TEST_F(ModernStyleEndToEnd, TheEqualizerPanelGrowsTheWindowAndComesBackWithIt)
{
    // Declared outside the block because the block's end destroys the first player, while the
    // corner is compared after the relaunch.
    std::optional<Geometry> grown;
    {
        testsupport::VardleProcess player;
        ASSERT_TRUE(start(player));
        const auto main = mainWindowOfSize(460, 342);
        ASSERT_TRUE(main) << player.standardError();
        closeFirstLaunchPopover(player);
        const auto frame = x->geometry(*main);
        ASSERT_TRUE(frame);
        // The equalizer button in the card's bottom row.
        ASSERT_TRUE(x->click(frame->x + 330, frame->y + 276));
        ASSERT_TRUE(mainWindowOfSize(460, 570)) << player.standardError();
        grown = x->geometry(*main);
        EXPECT_EQ(player.terminate(), 0) << player.standardError();
    }
    // Read once without polling, since the player has already exited.
    const auto layout = modernEndJson(profile / "modern-layout.json");
    ASSERT_TRUE(layout) << testsupport::readFile(profile / "modern-layout.json");
    EXPECT_EQ(layout->value("panels", nlohmann::json()), nlohmann::json::array({"equalizer"}));

    testsupport::VardleProcess again;
    ASSERT_TRUE(start(again));
    const auto back = mainWindowOfSize(460, 570);
    ASSERT_TRUE(back) << again.standardError();
    const auto frame = x->geometry(*back);
    ASSERT_TRUE(frame && grown);
    EXPECT_EQ(frame->corner(), grown->corner());
    // The equalizer card is drawn below the now-playing card once the window has painted.
    const fs::path shot = testsupport::testingPicture("modern-equalizer.png");
    EXPECT_TRUE(modernEndWait(
        [&] {
            const QImage picture =
                x->screenshot(shot.string(), *back) ? QImage(QString::fromStdString(shot.string())) : QImage();
            // The size comes first: a failed screenshot is a null image, and pixel() needs valid
            // coordinates. Row 420 lies below the 342 px the window had without the panel, while
            // (2, 2) is in the 40 px margin around the card, so equal colours mean no card is
            // drawn there yet.
            return picture.size() == QSize(460, 570) && picture.pixel(230, 420) != picture.pixel(2, 2);
        },
        modernEndDeadlineMs));
    EXPECT_EQ(again.terminate(), 0) << again.standardError();
}

TEST_F(ModernStyleEndToEnd, ControlShiftMFadesTheModernWindowOutForTheClassicOnes)
{
    testsupport::VardleProcess player;
    ASSERT_TRUE(start(player));
    const auto main = mainWindowOfSize(460, 342);
    ASSERT_TRUE(main) << player.standardError();
    closeFirstLaunchPopover(player);
    // Waits until the window is active, because the shortcut below is sent to the focused window.
    x->run("xdotool", {"windowactivate", "--sync", *main});

    // The fade lowers the window's opacity on its way out, in 0.2 s: xprop -spy, listening before
    // the keys, is told of every change, where asking again and again could miss the whole fade.
    QProcess spy;
    // xprop needs the private display's environment to find the window there.
    spy.setProcessEnvironment(x->environment(QProcessEnvironment::systemEnvironment()));
    spy.setProcessChannelMode(QProcess::SeparateChannels);
    spy.setStandardInputFile(QProcess::nullDevice());
    spy.start("xprop", {"-spy", "-id", *main, "_NET_WM_WINDOW_OPACITY"});
    ASSERT_TRUE(spy.waitForStarted(modernEndDeadlineMs));
    // Its first line, the value now, says it listens.
    QByteArray spied;
    ASSERT_TRUE(modernEndWait(
        [&] {
            // No event loop runs here, so this call is what lets QProcess take in output; the
            // short wait leaves the deadline to the outer loop.
            spy.waitForReadyRead(50);
            spied += spy.readAllStandardOutput();
            return spied.contains('\n');
        },
        modernEndDeadlineMs));
    x->run("xdotool", {"key", "ctrl+shift+m"});

    EXPECT_TRUE(mainWindowOfSize(275, 116)) << player.standardError();
    EXPECT_TRUE(windowOfSize(player, 275, 232, modernEndDeadlineMs)) << player.standardError();
    spy.waitForReadyRead(200);
    spied += spy.readAllStandardOutput();
    testsupport::stopProcess(spy);
    bool faded = false;
    for (const QByteArray& line : spied.split('\n')) {
        // Only text after an equals sign is read as a number; a line without one, such as a report
        // that the property is not set, is passed over. The largest 32-bit value means fully
        // opaque, so 4294967295 does not count as faded and 2147483647 does.
        const auto equals = line.indexOf('=');
        faded = faded || (equals > 0 && line.mid(equals + 1).trimmed().toUInt() < 0xffffffffU);
    }
    EXPECT_TRUE(faded) << "no opacity below 1 seen: " << spied.toStdString();
    EXPECT_TRUE(modernEndWait(
        [&] {
            for (const QString& id : windowsOf(player)) {
                // Width alone identifies the modern window, which is 460 wide with or without the
                // equalizer panel; the classic ones awaited above are 275.
                if (const auto frame = x->geometry(id); frame && frame->width == 460)
                    return false;
            }
            return true;
        },
        modernEndDeadlineMs))
        << "the modern window stayed";
    // Polled because the player is still running and may write its settings after the windows have
    // changed.
    EXPECT_TRUE(modernEndWait(
        [&] {
            const auto settings = modernEndJson(profile / "settings.json");
            return settings && settings->value("skinClass", "") == "classic";
        },
        modernEndDeadlineMs));
    EXPECT_TRUE(modernEndHasMetric(profile, "skinClass", "class", "classic", "menu"));
    EXPECT_EQ(player.terminate(), 0) << player.standardError();
}
