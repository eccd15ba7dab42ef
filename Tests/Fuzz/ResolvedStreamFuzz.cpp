// libFuzzer harness: any bytes as the engine's "-J" document, and any text as mix description
// lines. Parsing never fails hard; what it keeps holds its promises and survives a JSON round trip.
#include "Core/Json.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"
#include "Resolver/Resolution/Tracklist.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace resolver;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The minimum must be at least 1, because front() on an empty vector is undefined. The callers
// pass 2 for a stream's own tracks and 3 for those read from a description.
void checkTracks(const std::vector<MixTrack>& tracks, std::size_t minimum)
{
    require(tracks.size() >= minimum && tracks.size() <= Tracklist::maxTracks);
    require(tracks.front().start <= 600);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Starts must rise strictly: 0, 300, 300 aborts at the third track, as 300 is not greater
        // than 300.
        require(std::isfinite(tracks[i].start) && tracks[i].start >= 0 && !tracks[i].title.empty());
        if (i > 0)
            require(tracks[i].start > tracks[i - 1].start);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto now = core::dateFromSeconds(1'700'000'000);

    if (auto stream = ResolvedStream::parse(bytes, catalog::SourceKind::youtube, 1, now)) {
        require(!stream->url.empty());
        if (stream->tracks)
            checkTracks(*stream->tracks, 2);
        (void)stream->isHLS();
        // Uses the same instant that parse was given, so the result depends on the input alone.
        require(stream->wait(now) >= 0);
        // The round trip goes through written text, not just the JSON value, so anything lost in
        // printing or parsing shows up as a difference.
        const auto written = core::Json::write(stream->encode());
        require(written.has_value());
        const auto back = core::Json::parse(*written);
        require(back.has_value());
        require(ResolvedStream::decode(*back) == *stream);
    }

    // Runs whether or not the bytes parsed as a stream, since a description is plain text.
    if (auto tracks = Tracklist::fromDescription(bytes, 3600))
        checkTracks(*tracks, 3);
    (void)ResolvedStream::expiry(bytes);
    (void)ResolvedStream::isAllowedMediaHost(bytes, {"googlevideo.com"});
    return 0;
}
