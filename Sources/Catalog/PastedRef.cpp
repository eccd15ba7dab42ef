/*
 * Turns a pasted link into a stream id, except for radio.
 */
#include "Catalog/PastedRef.hpp"

namespace catalog {

std::optional<StreamID> PastedRef::streamID() const
{
    if (source == SourceKind::radio)
        return std::nullopt;
    return StreamID::make(source, ref);
}

} // namespace catalog
