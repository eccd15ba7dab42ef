/*
 * Pins the small URL language that controls the player from outside: which texts are read as a
 * command, how a command is written back and which genre names are allowed. Reading is lenient
 * about case, slashes and aliases, while writing gives one fixed form per command, and the round
 * trip ties the two together. The separate isURL check looks at the scheme alone, so an argument
 * can pass it and still give no command.
 */
#include "Core/RemoteCommand.hpp"

#include <gtest/gtest.h>

using core::RemoteCommand;
using Kind = RemoteCommand::Kind;

namespace {

// Returns an optional so that table rows can mix commands and nullopt.
std::optional<RemoteCommand> command(Kind kind)
{
    return RemoteCommand(kind);
}
std::optional<RemoteCommand> genre(const char* id)
{
    return RemoteCommand::genre(id);
}

// Gives failures a readable text, with "(none)" standing for no command.
std::string show(const std::optional<RemoteCommand>& c)
{
    return c ? c->description() : "(none)";
}

} // namespace

TEST(RemoteCommand, ReadsTable)
{
    struct Case {
        std::string text;
        std::optional<RemoteCommand> expected;
    };
    // Either scheme works in any case, with or without slashes, and an empty rest means show.
    // Query and fragment are dropped and percent escapes decoded, so "quillbox:p%6cay" reads as
    // play. Surrounding white space is trimmed, including Unicode spaces such as U+3000, but a
    // space or control character inside rejects the whole text. A genre needs exactly one name of
    // at most 32 characters, checked after decoding and lower-casing: "Lo-Fi" becomes "lo-fi",
    // while "lo%2Ffi" fails because of its slash. Other commands take no further path part, so
    // "play/now" is refused.
    const Case cases[] = {
        {"quillbox://play", command(Kind::play)},
        {"quillbox://PLAY/", command(Kind::play)},
        {"quillbox://Play", command(Kind::play)},
        {"quillbox:play", command(Kind::play)},
        {"vardle://play", command(Kind::play)},
        {"vardle:play", command(Kind::play)},
        {"QUILLBOX://play", command(Kind::play)},
        {"VaRdLe:PLAY", command(Kind::play)},
        {"quillbox:///play", command(Kind::play)},
        {"quillbox://p%6Cay", command(Kind::play)},
        {"quillbox:p%6cay", command(Kind::play)},
        {"quillbox://play?x=1", command(Kind::play)},
        {"quillbox://play#frag", command(Kind::play)},
        {"quillbox:play?x=1#f", command(Kind::play)},
        {"quillbox:play#f?x", command(Kind::play)},
        {"quillbox://play//", command(Kind::play)},
        {"quillbox://", command(Kind::show)},
        {"quillbox:", command(Kind::show)},
        {"quillbox:///", command(Kind::show)},
        {"quillbox://show", command(Kind::show)},
        {"quillbox:?x=1", command(Kind::show)},
        {"quillbox://genre/Lo-Fi", genre("lo-fi")},
        {"quillbox://genre//lofi", genre("lofi")},
        {"quillbox:genre/lofi", genre("lofi")},
        {"quillbox://GENRE/lofi/", genre("lofi")},
        {"quillbox://genre/lofi?play=1", genre("lofi")},
        {"quillbox://genre/%E2%84%AA", genre("k")}, // KELVIN SIGN lower-cases to "k"
        {"quillbox://genre/" + std::string(32, 'a'), genre("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")},
        {"quillbox://genre", std::nullopt},
        {"quillbox://genre/", std::nullopt},
        {"quillbox://genre/a/b", std::nullopt},
        {"quillbox://genre/" + std::string(33, 'a'), std::nullopt},
        {"quillbox://genre/lo_fi", std::nullopt},
        {"quillbox://genre/lo--fi", std::nullopt},
        {"quillbox://genre/-lofi", std::nullopt},
        {"quillbox://genre/lofi-", std::nullopt},
        {"quillbox://genre/lo%2Ffi", std::nullopt},
        {"quillbox://genre/%FF", std::nullopt},
        {"quillbox://play/now", std::nullopt},
        {"quillbox://bogus", std::nullopt},
        {"quillbox://surprise-me", command(Kind::surpriseMe)},
        {"quillbox://surprise", command(Kind::surpriseMe)},
        {"quillbox://toggle", command(Kind::toggle)},
        {"quillbox://play-pause", command(Kind::toggle)},
        {"quillbox://playpause", command(Kind::toggle)},
        {"quillbox://pause", command(Kind::pause)},
        {"quillbox://stop", command(Kind::stop)},
        {"quillbox://next", command(Kind::next)},
        {"quillbox://prev", command(Kind::previous)},
        {"quillbox://previous", command(Kind::previous)},
        {"quillbox://quit", command(Kind::quit)},
        {"quillbox://identify", command(Kind::identify)},
        {"quillbox://whats-this", command(Kind::identify)},
        {"quillbox://song", command(Kind::identify)},
        {"  quillbox://next \n", command(Kind::next)},
        {"\t\r\nquillbox://next\u2028", command(Kind::next)},
        {"\u3000quillbox://next\u00a0", command(Kind::next)},
        // Not URLs, or not ours.
        {"", std::nullopt},
        {"play", std::nullopt},
        {"https://play", std::nullopt},
        {"quillbox-x://play", std::nullopt},
        {"quillbox://pl ay", std::nullopt},
        {"quillbox://play\x01", std::nullopt},
        {"quillbox://play\x7f", std::nullopt},
        {"quillbox://play%zz", std::nullopt},
        {"quillbox://pl\xc3\xa4y", std::nullopt},
        {"quillbox://next\n\x1b[2J", std::nullopt},
    };
    for (const auto& c : cases) {
        // The texts are compared first because they make a clearer failure message; the next check
        // compares the commands themselves.
        EXPECT_EQ(show(RemoteCommand::fromString(c.text)), show(c.expected)) << c.text;
        EXPECT_EQ(RemoteCommand::fromString(c.text), c.expected) << c.text;
    }
}

TEST(RemoteCommand, WritesTable)
{
    struct Case {
        RemoteCommand command;
        const char* text;
    };
    // One row per kind, with the spelling that is written out. Aliases such as "surprise-me" or
    // "play-pause" are accepted when reading but never produced, and show is written as the bare
    // scheme.
    const Case cases[] = {
        {RemoteCommand::genre("lo-fi"), "quillbox://genre/lo-fi"},
        {RemoteCommand(Kind::surpriseMe), "quillbox://surprise"},
        {RemoteCommand(Kind::toggle), "quillbox://toggle"},
        {RemoteCommand(Kind::play), "quillbox://play"},
        {RemoteCommand(Kind::pause), "quillbox://pause"},
        {RemoteCommand(Kind::stop), "quillbox://stop"},
        {RemoteCommand(Kind::next), "quillbox://next"},
        {RemoteCommand(Kind::previous), "quillbox://previous"},
        {RemoteCommand(Kind::quit), "quillbox://quit"},
        {RemoteCommand(Kind::identify), "quillbox://identify"},
        {RemoteCommand(Kind::show), "quillbox://"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.description(), c.text);
        // Every written command reads back as itself.
        EXPECT_EQ(RemoteCommand::fromString(c.command.description()), c.command) << c.text;
    }
    // Both the other scheme and the short alias are normalised on the way through.
    EXPECT_EQ(RemoteCommand::fromString("vardle://prev")->description(), "quillbox://previous");
}

// Two genre commands with different names must differ although their kind is the same.
TEST(RemoteCommand, EqualityIsKindAndGenreID)
{
    EXPECT_EQ(RemoteCommand::genre("a"), RemoteCommand::genre("a"));
    EXPECT_NE(RemoteCommand::genre("a"), RemoteCommand::genre("b"));
    EXPECT_NE(RemoteCommand(Kind::play), RemoteCommand(Kind::pause));
}

TEST(RemoteCommand, IsURLTable)
{
    struct Case {
        const char* argument;
        bool isURL;
    };
    // The text must begin with one of the two schemes and its colon, in any case. What follows is
    // not examined, so "QUILLBOX:anything at all" passes despite its spaces, while "quillbox"
    // without the colon and "xquillbox:" do not.
    const Case cases[] = {
        {"quillbox:", true},
        {"QUILLBOX:anything at all", true},
        {"vardle:", true},
        {"Vardle://x", true},
        {"quillbox", false},
        {"vardle", false},
        {"https://quillbox", false},
        {"xquillbox:", false},
        {"", false},
        {"--quillbox:", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteCommand::isURL(c.argument), c.isURL) << c.argument;

    // Matching arguments keep their order and exact text, and the others are dropped.
    EXPECT_EQ(RemoteCommand::urls({"--plain", "vardle:next", "x", "quillbox://play"}),
              (std::vector<std::string>{"vardle:next", "quillbox://play"}));
}

TEST(RemoteCommand, GenreIDTable)
{
    struct Case {
        std::string id;
        bool valid;
    };
    // Names use lower-case ASCII letters, digits and single inner hyphens, from 1 to 32
    // characters. Upper case is refused here, although fromString accepts "Lo-Fi", because that
    // path lower-cases the name before it is checked. The pair of 32 and 33 letters pins the limit
    // on both sides.
    const Case cases[] = {
        {"lofi", true},
        {"lo-fi", true},
        {"80s-synth-wave", true},
        {"a", true},
        {"9", true},
        {std::string(32, 'z'), true},
        {std::string(33, 'z'), false},
        {"", false},
        {"-", false},
        {"-a", false},
        {"a-", false},
        {"a--b", false},
        {"Lofi", false},
        {"lo_fi", false},
        {"lo fi", false},
        {"lo\xc3\xa9", false},
        {std::string(100000, 'g'), false},
    };
    // The failure message is cut to 40 characters because one name is 100000 long.
    for (const auto& c : cases)
        EXPECT_EQ(RemoteCommand::isValidGenreID(c.id), c.valid) << c.id.substr(0, 40);
}

// These texts come from outside the program, so length alone must not break the reader. A run of
// slashes counts as one separator however long it is, which is why play is still found, and a text
// of spaces alone trims to nothing.
TEST(RemoteCommand, LongOutsideInputGivesNoCommand)
{
    EXPECT_EQ(RemoteCommand::fromString("quillbox://genre/" + std::string(100000, 'g')), std::nullopt);
    EXPECT_EQ(RemoteCommand::fromString("quillbox://" + std::string(100000, '/') + "play"), command(Kind::play));
    EXPECT_EQ(RemoteCommand::fromString(std::string(100000, ' ')), std::nullopt);
}
