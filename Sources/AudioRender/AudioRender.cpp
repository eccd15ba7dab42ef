/*
 * Owns one render core record and offers it to the audio graph as a pull source. The bridge
 * creates the state owner, then a node that shares it, so the record is destroyed only when the
 * last holder lets go. Each pull either runs the core on the first two buffers or, when they do
 * not fit, zeroes the buffers.
 */
#include "AudioRender/AudioRender.hpp"

#include <cstring>
#include <limits>
#include <new>

#include "AudioRender/qb_pull_driver.hpp"

namespace audio {

std::shared_ptr<QBRenderStateOwner> QBRenderStateOwner::create()
{
    QBRender* render = qb_render_create();
    if (!render)
        return nullptr;
    return std::shared_ptr<QBRenderStateOwner>(new QBRenderStateOwner(render));
}

QBRenderStateOwner::~QBRenderStateOwner()
{
    qb_render_destroy(render_);
}

// The raw pointer is read from owner_, since the parameter is already moved from; this needs
// owner_ declared before state_.
SourceNode::SourceNode(std::shared_ptr<QBRenderStateOwner> owner, AudioFormat format)
    : owner_(std::move(owner))
    , state_(owner_->render())
    , format_(format)
{
}

int32_t SourceNode::render(bool* isSilence, uint64_t, uint32_t frameCount,
                           std::span<AudioBuffer> buffers) const noexcept
{
    const uint64_t bytesNeeded = static_cast<uint64_t>(frameCount) * sizeof(float);
    const bool usable = buffers.size() >= 2 && buffers[0].data && buffers[1].data && buffers[0].byteSize >= bytesNeeded
                        && buffers[1].byteSize >= bytesNeeded
                        && frameCount <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (usable) {
        // The core writes true or false, so a local takes the answer and the caller's flag is only
        // ever raised.
        bool silence = false;
        qb_render_process(state_, static_cast<float*>(buffers[0].data), static_cast<float*>(buffers[1].data),
                          static_cast<int32_t>(frameCount), &silence);
        if (silence && isSilence)
            *isSilence = true;
        return 0;
    }
    // Not a stereo float output we can fill: answer with silence, leave the core alone.
    for (AudioBuffer& buffer : buffers) {
        if (buffer.data)
            std::memset(buffer.data, 0, buffer.byteSize);
    }
    if (isSilence)
        *isSilence = true;
    return 0;
}

std::unique_ptr<QBRenderBridge> QBRenderBridge::create()
{
    auto owner = QBRenderStateOwner::create();
    if (!owner)
        return nullptr;
    return std::unique_ptr<QBRenderBridge>(new QBRenderBridge(std::move(owner)));
}

QBRenderBridge::QBRenderBridge(std::shared_ptr<QBRenderStateOwner> owner)
    : owner_(std::move(owner))
    , format_(AudioFormat::standard(48000.0, 2))
{
    // Built in the body because format_ is declared after sourceNode_ and would not yet be set in
    // the initialiser list.
    sourceNode_ = std::make_shared<SourceNode>(owner_, format_);
}

std::string QBRenderBridge::aoDescription()
{
    const QBPullDriver* driver = qb_render_pull_driver();
    return driver ? driver->description() : std::string();
}

} // namespace audio
