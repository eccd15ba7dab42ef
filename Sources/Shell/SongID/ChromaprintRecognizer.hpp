// The real recogniser on Linux: a Chromaprint fingerprint of the samples, looked up by a POST to a
// service of the AcoustID kind. The key travels only in the request body and never reaches a log.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "Core/TimeSource.hpp"
#include "Shell/SongID/SongRecognizer.hpp"

namespace shell {

struct SongLookupSettings {
    static constexpr const char* defaultURL = "https://api.acoustid.org/v2/lookup";

    std::string url = defaultURL;
    std::string key; // empty: no lookups
    // A request ends itself after this long, so an abandoned try never lingers.
    double timeoutSeconds = 10;

    // VARDLE_SONGID_URL and VARDLE_SONGID_KEY; there is no built-in key.
    static SongLookupSettings fromEnvironment(const core::Environment& environment);
};

class ChromaprintRecognizer final : public SongRecognizer {
public:
    explicit ChromaprintRecognizer(SongLookupSettings settings);

    QCoro::Task<SongRecognition> recognize(std::vector<float> samples, double sampleRate) override;

    // The compressed fingerprint text (default algorithm) of 16-bit mono samples at the given rate.
    static std::expected<std::string, std::string> fingerprint(const std::vector<float>& samples, double sampleRate);

    // The answer for a lookup reply: its HTTP status and body.
    static SongRecognition classify(int status, const std::string& body);

private:
    SongLookupSettings settings_;
};

} // namespace shell
