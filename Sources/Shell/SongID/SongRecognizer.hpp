// What song identification knows of a recogniser: mono float samples in, one answer out.
// Never fails by throwing; implementations share no mutable state, so any thread may call them.
#pragma once

#include <vector>

#include <qcoro/qcorotask.h>

#include "Shell/SongID/SongRecognition.hpp"

namespace shell {

class SongRecognizer {
public:
    virtual ~SongRecognizer() = default;
    virtual QCoro::Task<SongRecognition> recognize(std::vector<float> samples, double sampleRate) = 0;
};

} // namespace shell
