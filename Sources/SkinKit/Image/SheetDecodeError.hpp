// Why a sheet file did not decode.
#pragma once

#include <cstdint>
#include <string>

namespace skinkit {

struct SheetDecodeError {
    enum class Case {
        tooLarge,    // the declared size is over the limit on a side
        undecodable, // anything else
    };

    Case which = Case::undecodable;
    std::int64_t width = 0;
    std::int64_t height = 0;

    static SheetDecodeError tooLarge(std::int64_t width, std::int64_t height)
    {
        return {Case::tooLarge, width, height};
    }
    static SheetDecodeError undecodable() { return {Case::undecodable, 0, 0}; }

    // "image too large (4096x16)" or "not a decodable image".
    std::string description() const;

    bool operator==(const SheetDecodeError&) const = default;
};

} // namespace skinkit
