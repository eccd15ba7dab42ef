// The tables of SDL's, libpulse's and libasound's functions, opened with dlopen: the real
// libraries resolve every function, and one that is absent or is another library is refused
// with its name and, for the latter, the first function it lacks.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Audio/AlsaLibrary.hpp"
#include "Audio/PulseLibrary.hpp"
#include "Audio/SDLLibrary.hpp"

namespace {

// An open's error, or none when it succeeded.
template <typename Library>
std::optional<std::string> openError(const char* name)
{
    // The library object lives only until this function returns; the error text is copied out of
    // it.
    const auto opened = Library::open(name);
    return opened ? std::nullopt : std::optional(opened.error());
}

TEST(AudioLibraries, TheRealOnesResolveAndOthersAreRefusedByName)
{
    const struct {
        const char* library;
        std::function<std::optional<std::string>(const char*)> open;
        const char* name;
        // None means that the library must open. Otherwise this is only the start of the message,
        // because the loader's own text after the colon differs between systems. libz serves as a
        // library that loads but has none of the functions, so the first one looked up is named.
        std::optional<std::string> error;
    } cases[] = {
        {"SDL", openError<audio::SDLLibrary>, audio::SDLLibrary::defaultName, std::nullopt},
        {"SDL", openError<audio::SDLLibrary>, "libSDL2-absent.so.0", "cannot load libSDL2-absent.so.0: "},
        {"SDL", openError<audio::SDLLibrary>, "libz.so.1", "libz.so.1 has no SDL_SetHint"},
        {"pulse", openError<audio::PulseLibrary>, audio::PulseLibrary::defaultName, std::nullopt},
        {"pulse", openError<audio::PulseLibrary>, "libpulse-absent.so.0", "cannot load libpulse-absent.so.0: "},
        {"pulse", openError<audio::PulseLibrary>, "libz.so.1", "libz.so.1 has no pa_strerror"},
        {"ALSA", openError<audio::AlsaLibrary>, audio::AlsaLibrary::defaultName, std::nullopt},
        {"ALSA", openError<audio::AlsaLibrary>, "libasound-absent.so.2", "cannot load libasound-absent.so.2: "},
        {"ALSA", openError<audio::AlsaLibrary>, "libz.so.1", "libz.so.1 has no snd_lib_error_set_handler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " " + c.name);
        const auto error = c.open(c.name);
        if (!c.error) {
            // The message after << is evaluated only when the check fails, and then there is an
            // error to read.
            EXPECT_EQ(error, std::nullopt) << *error;
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->starts_with(*c.error)) << *error;
    }
}

TEST(AudioLibraries, TheSharedCopiesOpenOnceAndAnswer)
{
    const auto& sdl = audio::SDLLibrary::shared();
    ASSERT_TRUE(sdl) << sdl.error();
    // Equal addresses show that both calls return the same object and not a second opened copy.
    EXPECT_EQ(&sdl, &audio::SDLLibrary::shared());
    // Calls through the table, here and for pulse below, show that the resolved pointers can be
    // used and are not merely set. Neither call needs a sound device or a server.
    EXPECT_NE(sdl->getError(), nullptr);
    const auto& pulse = audio::PulseLibrary::shared();
    ASSERT_TRUE(pulse) << pulse.error();
    EXPECT_EQ(&pulse, &audio::PulseLibrary::shared());
    EXPECT_STREQ(pulse->strerror(PA_ERR_TIMEOUT), "Timeout");
    const auto& alsa = audio::AlsaLibrary::shared();
    ASSERT_TRUE(alsa) << alsa.error();
    EXPECT_EQ(&alsa, &audio::AlsaLibrary::shared());
}

} // namespace
