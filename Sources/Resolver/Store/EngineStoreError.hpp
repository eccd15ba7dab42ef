// The engine store's failures, each with the text the player shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resolver {

// One value type for the store's own failures: a kind plus a flat set of fields, of which a kind
// uses only some. Create it through the static factories, which fill the fields belonging to their
// kind and leave the others empty or zero. description() relies on that pairing when it picks the
// fields to print.
struct EngineStoreError {
    enum class Kind {
        insufficientSpace,
        unreachable,
        checksumMissing,
        checksumMismatch,
        unpackFailed,
        badLayout,
        quarantined,
        smokeTestFailed,
        noAllowedVersion,
        notInstalled,
        noPrevious,
        signatureUnverified,
    };

    // A default-constructed error therefore reads as "no engine installed".
    Kind kind = Kind::notInstalled;
    // The case's text; checksumMismatch: the expected digest.
    std::string text;
    // checksumMismatch: the computed digest.
    std::string actual;
    // insufficientSpace.
    std::int64_t available = 0;
    std::int64_t required = 0;
    // quarantined.
    std::vector<std::string> paths;

    static EngineStoreError insufficientSpace(std::int64_t available, std::int64_t required)
    {
        // Aggregate initialisation goes by position: kind, text, actual, available, required,
        // paths. Reordering the fields would break the factories, and swapping available with
        // required would still compile.
        return {Kind::insufficientSpace, {}, {}, available, required, {}};
    }
    static EngineStoreError unreachable(std::string text) { return withText(Kind::unreachable, std::move(text)); }
    static EngineStoreError checksumMissing(std::string asset)
    {
        return withText(Kind::checksumMissing, std::move(asset));
    }
    static EngineStoreError checksumMismatch(std::string expected, std::string actual)
    {
        // The expected digest travels in text and the computed one in actual, the order in which
        // description() prints them.
        return {Kind::checksumMismatch, std::move(expected), std::move(actual), 0, 0, {}};
    }
    static EngineStoreError unpackFailed(std::string text) { return withText(Kind::unpackFailed, std::move(text)); }
    static EngineStoreError badLayout(std::string text) { return withText(Kind::badLayout, std::move(text)); }
    // badLayout: "no executable <executable name> at the zip root".
    static EngineStoreError noExecutable();
    static EngineStoreError quarantined(std::vector<std::string> paths)
    {
        return {Kind::quarantined, {}, {}, 0, 0, std::move(paths)};
    }
    static EngineStoreError smokeTestFailed(std::string text)
    {
        return withText(Kind::smokeTestFailed, std::move(text));
    }
    // This kind and the next two carry no detail; their messages are fixed, so text stays empty.
    static EngineStoreError noAllowedVersion() { return withText(Kind::noAllowedVersion, {}); }
    static EngineStoreError notInstalled() { return withText(Kind::notInstalled, {}); }
    static EngineStoreError noPrevious() { return withText(Kind::noPrevious, {}); }
    // The checksum list's signature did not verify.
    static EngineStoreError signatureUnverified(std::string text)
    {
        return withText(Kind::signatureUnverified, std::move(text));
    }

    std::string description() const;

    // Compares all fields, including those the kind does not use, which is why the factories leave
    // unused ones at their defaults.
    bool operator==(const EngineStoreError&) const = default;

private:
    // Shared by the factories whose only detail is a text.
    static EngineStoreError withText(Kind kind, std::string text) { return {kind, std::move(text), {}, 0, 0, {}}; }
};

} // namespace resolver
