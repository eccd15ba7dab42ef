/*
 * Tests the recognizer that gives canned answers instead of looking a song up, chosen by the
 * VARDLE_SONGID variable. The tests build it with from() and check the chosen mode, the order of
 * the songs and the delay. Time comes from a ManualSleeper where the delay matters, so it passes
 * when the test advances it and nothing really waits.
 */
#include <gtest/gtest.h>

#include "Core/Sleeper.hpp"
#include "Shell/SongID/FakeRecognizer.hpp"
#include "Support/TestSupport.hpp"

using shell::FakeRecognizer;
using shell::SongRecognition;

namespace {

core::Environment env(const std::string& value)
{
    return {{"VARDLE_SONGID", value}};
}

} // namespace

TEST(FakeRecognizer, ChosenOnlyByTheExactModeTexts)
{
    auto sleeper = std::make_shared<core::ManualSleeper>();
    EXPECT_FALSE(FakeRecognizer::from({}, sleeper));
    // "match" is refused although a mode has that name: its text is "fake".
    for (const char* text : {"FAKE", "fake ", " fake", "", "Nomatch", "match"})
        EXPECT_FALSE(FakeRecognizer::from(env(text), sleeper)) << text;
    struct Case {
        const char* text;
        FakeRecognizer::Mode mode;
    };
    for (auto c : {Case{"fake", FakeRecognizer::Mode::match}, Case{"nomatch", FakeRecognizer::Mode::noMatch},
                   Case{"unavailable", FakeRecognizer::Mode::unavailable}}) {
        auto fake = FakeRecognizer::from(env(c.text), sleeper);
        ASSERT_TRUE(fake) << c.text;
        EXPECT_EQ(fake->mode(), c.mode);
        EXPECT_EQ(fake->delay, 0.6);
        EXPECT_FALSE(fake->artworkURL);
        EXPECT_EQ(shell::toString(c.mode), c.text);
    }
}

TEST(FakeRecognizer, RotatesThroughTheCannedSongsAcrossCopies)
{
    auto fake = *FakeRecognizer::from(env("fake"), nullptr);
    fake.artworkURL = "https://art.example/cover.png";
    auto copy = fake;
    std::vector<double> offsets;
    // Original and copy take turns, so the offsets follow the list only if both share one
    // position. Separate positions would give 42, 42, 18, 18. The fourth call wraps round to the
    // first song.
    for (auto* recognizer : {&fake, &copy, &fake, &copy}) {
        auto answer = testsupport::run(recognizer->recognize({0.1f, 0.2f}, 48000));
        ASSERT_EQ(answer.kind, SongRecognition::Kind::match);
        EXPECT_EQ(answer.song->artworkURL, "https://art.example/cover.png");
        EXPECT_TRUE(answer.song->artist);
        EXPECT_FALSE(answer.song->webURL);
        offsets.push_back(*answer.song->offset);
    }
    EXPECT_EQ(offsets, (std::vector<double>{42, 18, 77, 42}));
    // The artwork set on the recognizer goes into its answers, while the shared list stays as it
    // was.
    EXPECT_EQ(FakeRecognizer::songs()[0].artworkURL, std::nullopt);
}

TEST(FakeRecognizer, AnswersAfterTheDelayOnTheInjectedSleeper)
{
    auto sleeper = std::make_shared<core::ManualSleeper>();
    auto fake = *FakeRecognizer::from(env("unavailable"), sleeper);
    auto task = fake.recognize({}, 48000);
    // The task is already waiting on the sleeper here, before run() takes it, so advancing the
    // time can finish it.
    EXPECT_EQ(sleeper->pendingCount(), 1u);
    EXPECT_EQ(sleeper->nextDeadline(), 0.6);
    sleeper->advance(0.6);
    EXPECT_EQ(testsupport::run(std::move(task)), SongRecognition::unavailable("VARDLE_SONGID=unavailable"));

    auto noMatch = *FakeRecognizer::from(env("nomatch"), sleeper);
    auto second = noMatch.recognize({}, 48000);
    sleeper->advance(1);
    EXPECT_EQ(testsupport::run(std::move(second)), SongRecognition::noMatch());
}
