// One skin of the skin library: what menus list and the About window names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct SkinEntry {
    enum class Origin { builtIn, bundled, museum, user };

    std::string id;
    std::string name;
    Origin origin = Origin::builtIn;
    std::optional<std::filesystem::path> url;
    std::optional<std::string> credit;

    bool operator==(const SkinEntry&) const = default;
};

std::string_view toString(SkinEntry::Origin origin);

} // namespace shell
