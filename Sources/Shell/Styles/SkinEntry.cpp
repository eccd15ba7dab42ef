/*
 * Turns a skin's origin into the fixed word that SkinLibrary::debugInfo reports; a value outside
 * the enumerators reads as "builtIn".
 */
#include "Shell/Styles/SkinEntry.hpp"

namespace shell {

std::string_view toString(SkinEntry::Origin origin)
{
    switch (origin) {
    case SkinEntry::Origin::builtIn:
        return "builtIn";
    case SkinEntry::Origin::bundled:
        return "bundled";
    case SkinEntry::Origin::museum:
        return "museum";
    case SkinEntry::Origin::user:
        return "user";
    }
    return "builtIn";
}

} // namespace shell
