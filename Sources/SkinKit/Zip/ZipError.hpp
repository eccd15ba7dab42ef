// Why an archive or one of its entries could not be read. `kind` and `description` appear in load
// reports and rejections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skinkit {

struct ZipError {
    enum class Case {
        corrupt,
        tooManyEntries,
        archiveTooLarge,
        entryTooLarge,
        totalTooLarge,
        unsupportedMethod,
        encrypted,
        sizeMismatch,
        notAZip,
        notASkin,
        zip64,
    };

    Case which = Case::corrupt;
    // corrupt: the message; entryTooLarge, unsupportedMethod, encrypted, sizeMismatch: the entry's path.
    std::string text;
    // tooManyEntries: the count; archiveTooLarge, entryTooLarge, totalTooLarge: bytes; unsupportedMethod: the method.
    std::int64_t number = 0;

    static ZipError corrupt(std::string message) { return {Case::corrupt, std::move(message), 0}; }
    static ZipError tooManyEntries(std::int64_t count) { return {Case::tooManyEntries, {}, count}; }
    static ZipError archiveTooLarge(std::int64_t bytes) { return {Case::archiveTooLarge, {}, bytes}; }
    static ZipError entryTooLarge(std::string name, std::int64_t bytes)
    {
        return {Case::entryTooLarge, std::move(name), bytes};
    }
    static ZipError totalTooLarge(std::int64_t bytes) { return {Case::totalTooLarge, {}, bytes}; }
    static ZipError unsupportedMethod(std::string name, std::uint16_t method)
    {
        return {Case::unsupportedMethod, std::move(name), method};
    }
    static ZipError encrypted(std::string name) { return {Case::encrypted, std::move(name), 0}; }
    static ZipError sizeMismatch(std::string name) { return {Case::sizeMismatch, std::move(name), 0}; }
    static ZipError notAZip() { return {Case::notAZip, {}, 0}; }
    static ZipError notASkin() { return {Case::notASkin, {}, 0}; }
    static ZipError zip64() { return {Case::zip64, {}, 0}; }

    // "corrupt", "tooManyEntries", ...: the case name.
    std::string_view kind() const;
    std::string description() const;
    // True for the errors that refuse the whole archive rather than one entry.
    bool rejectsArchive() const;

    bool operator==(const ZipError&) const = default;
};

} // namespace skinkit
