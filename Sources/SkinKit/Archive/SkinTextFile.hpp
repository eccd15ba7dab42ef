// The three text files a classic skin may carry; the raw value is the file name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace skinkit {

enum class SkinTextFile {
    viscolor,
    pledit,
    region,
};

inline constexpr std::array<SkinTextFile, 3> allSkinTextFiles{SkinTextFile::viscolor, SkinTextFile::pledit,
                                                              SkinTextFile::region};

// "viscolor.txt", "pledit.txt", "region.txt".
constexpr std::string_view toString(SkinTextFile file)
{
    switch (file) {
    case SkinTextFile::viscolor:
        return "viscolor.txt";
    case SkinTextFile::pledit:
        return "pledit.txt";
    case SkinTextFile::region:
        return "region.txt";
    }
    return "viscolor.txt";
}

// Exact and case-sensitive.
constexpr std::optional<SkinTextFile> skinTextFileFromString(std::string_view text)
{
    for (SkinTextFile file : allSkinTextFiles) {
        if (toString(file) == text)
            return file;
    }
    return std::nullopt;
}

inline nlohmann::json toJson(SkinTextFile file)
{
    return std::string(toString(file));
}

} // namespace skinkit
