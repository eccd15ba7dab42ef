// Byte-level tests for feed values that end up on the engine's command line.
//
//   isClientList("visionos,tv_samsung")          true;  "a,,b", "A", "a b", "web2" false
//   isFormat("bestaudio[ext=webm]/bestaudio")    true;  "-x", "a b", "a;b" false
//   isExtractorArg("soundcloud:formats=hls_aac") true;  "Sc:k=v", "a=b:c", "a:k=v;x=y" false
//   isHostSuffix("googlevideo.com")              true;  "com", ".a.com", "A.com" false
#pragma once

#include <string_view>

namespace resolver::EngineStrings {

bool isClientList(std::string_view text);
bool isFormat(std::string_view text);
bool isExtractorArg(std::string_view text);
bool isHostSuffix(std::string_view text);

} // namespace resolver::EngineStrings
