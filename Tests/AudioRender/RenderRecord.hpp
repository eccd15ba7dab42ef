// A render core record that is destroyed with its owner.
#pragma once

#include <memory>

#include "AudioRender/qb_render.hpp"

namespace testsupport {

struct RenderRecordDeleter {
    void operator()(audio::QBRender* record) const { audio::qb_render_destroy(record); }
};
using RenderRecord = std::unique_ptr<audio::QBRender, RenderRecordDeleter>;

} // namespace testsupport
