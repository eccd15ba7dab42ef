// A canned recogniser for scripted runs, chosen with VARDLE_SONGID ("fake", "nomatch", "unavailable").
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"
#include "Shell/SongID/SongRecognizer.hpp"

namespace shell {

class FakeRecognizer final : public SongRecognizer {
public:
    enum class Mode { match, noMatch, unavailable };

    // Copies share the rotation through the counter.
    FakeRecognizer(Mode mode, std::shared_ptr<core::Sleeper> sleeper);

    // A fake recogniser when VARDLE_SONGID holds exactly a mode's text, else none.
    static std::optional<FakeRecognizer> from(const core::Environment& environment,
                                              std::shared_ptr<core::Sleeper> sleeper);

    // The three made-up songs, answered in turn.
    static const std::vector<playback::IdentifiedSong>& songs();

    QCoro::Task<SongRecognition> recognize(std::vector<float> samples, double sampleRate) override;

    Mode mode() const { return mode_; }
    double delay = 0.6;
    std::optional<std::string> artworkURL;

private:
    struct Counter {
        std::mutex mutex;
        std::int64_t value = -1;
    };

    Mode mode_;
    std::shared_ptr<core::Sleeper> sleeper_;
    std::shared_ptr<Counter> counter_;
};

std::string_view toString(FakeRecognizer::Mode mode);
std::optional<FakeRecognizer::Mode> fakeRecognizerModeFromString(std::string_view rawValue);

} // namespace shell
