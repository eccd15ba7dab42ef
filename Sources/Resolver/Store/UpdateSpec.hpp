// The engine project's "_update_spec" file: lock lines that hold platforms, matched by a regular
// expression over the platform identifier, at a release tag. Pure text processing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resolver {

struct UpdateSpec {
    struct Lock {
        // None on a "lock" line, the repository path on a "lockV2" line.
        std::optional<std::string> repo;
        std::string tag;
        // An ICU regular expression; may hold spaces, may not compile.
        std::string pattern;

        bool operator==(const Lock&) const = default;
    };

#if defined(__aarch64__)
    static constexpr std::string_view machine = "aarch64";
#else
    static constexpr std::string_view machine = "x86_64";
#endif
    // Steps of ICU's match engine (each in the order of a millisecond) one lock pattern may take.
    static constexpr int matchTimeLimit = 50;

    std::vector<Lock> locks;
    // At least one line begins with "lockV2 ".
    bool isVersion2 = false;

    static UpdateSpec parse(std::string_view text);

    // The first applicable lock whose pattern matches at the start of the identifier and whose tag
    // is a valid engine version. Patterns that do not compile or run out of time are passed over.
    std::optional<std::string> lockedTag(std::string_view identifier, std::string_view repo) const;

    // The variant from the "[debug] yt-dlp version … (variant)" line, one space, and the
    // "Python …" line; none without both.
    static std::optional<std::string> identifier(std::string_view verboseOutput);

    // What the Linux onedir engine reports, e.g. "linux_dir Python (CPython x86_64 64bit) -
    // Linux-6.1.0-18-amd64-x86_64-with-glibc2.36"; the variant is "linux_aarch64_dir" on aarch64.
    static std::string synthesizedIdentifier(std::string_view kernelRelease, std::string_view machine,
                                             std::string_view glibcVersion);
    // The same for the running system (uname(2) and gnu_get_libc_version()) and `machine`.
    static std::string systemIdentifier();

    bool operator==(const UpdateSpec&) const = default;
};

} // namespace resolver
