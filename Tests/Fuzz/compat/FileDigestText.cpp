// The text check of Core's FileDigest alone, for fuzz builds: clang 14 cannot compile the
// coroutine half of FileDigest.cpp under the sanitizers ("cannot represent a difference across
// sections"), and the text formats need only this function. Keep it the same as Core's.
#include "Core/FileDigest.hpp"

namespace core::FileDigest {

bool isSHA256Hex(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace core::FileDigest
