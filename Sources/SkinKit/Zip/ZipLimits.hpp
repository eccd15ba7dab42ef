// Size limits a ZIP archive is read within.
#pragma once

#include <cstdint>

namespace skinkit {

struct ZipLimits {
    // Largest compressed or uncompressed size of one entry.
    std::int64_t maxEntryBytes = 0;
    // Largest sum of the uncompressed sizes of the entries read in one batch.
    std::int64_t maxTotalBytes = 0;
    // Largest entry count of the end-of-central-directory record.
    std::int64_t maxEntries = 0;
    std::int64_t maxArchiveBytes = 0;

    // What skin archives are read with: 32 MiB, 96 MiB, 512 entries, 128 MiB.
    static const ZipLimits skin;

    bool operator==(const ZipLimits&) const = default;
};

inline constexpr ZipLimits ZipLimits::skin{33'554'432, 100'663'296, 512, 134'217'728};

} // namespace skinkit
