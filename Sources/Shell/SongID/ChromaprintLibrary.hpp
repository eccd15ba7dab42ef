// Chromaprint, opened the first time a song is identified. Debian's build pulls in FFmpeg's codec
// libraries, which a player that never identifies a song should not load at start.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <chromaprint.h>

namespace shell {

class ChromaprintLibrary {
public:
    // The functions we call, with the library's own signatures.
    struct Functions {
        ChromaprintContext* (*create)(int algorithm) = nullptr;
        void (*destroy)(ChromaprintContext* context) = nullptr;
        int (*start)(ChromaprintContext* context, int sampleRate, int channels) = nullptr;
        int (*feed)(ChromaprintContext* context, const std::int16_t* data, int size) = nullptr;
        int (*finish)(ChromaprintContext* context) = nullptr;
        int (*fingerprint)(ChromaprintContext* context, char** text) = nullptr;
        void (*dealloc)(void* pointer) = nullptr;
    };

    static constexpr const char* defaultName = "libchromaprint.so.1";

    // The process's one copy, opened on the first call; the error text is kept for later calls.
    static const std::expected<Functions, std::string>& shared();

    // Opens `name` and resolves every function; the library stays loaded for the process's life.
    static std::expected<Functions, std::string> open(const char* name);
};

} // namespace shell
