// The song lookup answer: any status and body give a value, never an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Shell/SongID/SongLookupAnswer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the status, so the 200 path and the error paths are both reached.
    static constexpr int statuses[] = {200, 200, 200, 400, 401, 403, 404, 429, 500, 503};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto answer = shell::SongLookupAnswer::classify(status, body);
    if (answer.kind == shell::SongRecognition::Kind::match && (!answer.song || answer.song->title.empty()))
        __builtin_trap();
    return 0;
}
