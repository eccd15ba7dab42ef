// Why a file cannot be used as a skin, with a sentence for the listener.
#pragma once

#include <string>

namespace shell {

struct SkinRejection {
    std::string reason;  // a short kind word, e.g. "notAZip"
    std::string message; // a sentence for the listener
    std::string file;    // the file's name, or the entry's name without a file

    bool operator==(const SkinRejection&) const = default;
};

} // namespace shell
