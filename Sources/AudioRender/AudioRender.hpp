// The two thin objects around the render core that touch the audio graph.
//
//   QBRenderStateOwner   owns one QBRender record (qb_render_create / destroy).
//   QBRenderBridge       owns the state owner and builds the graph's source node.
//   SourceNode           the pull-style source of the graph: the output calls
//                        render() on its real-time thread with two
//                        non-interleaved float buffers of 48 kHz; render()
//                        runs qb_render_process and nothing else.
//   AudioFormat          sample rate, channels, layout of the node's output
//                        (always 32-bit float).
//
// The node holds the state owner strongly and the raw state pointer, so the
// record lives as long as either the bridge or the node. Use audio::RenderBridge
// (Audio/RenderBridge.hpp) everywhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "AudioRender/qb_render.hpp"

namespace audio {

struct AudioFormat {
    double sampleRate = 48000.0;
    uint32_t channelCount = 2;
    bool interleaved = false; // samples are always 32-bit float

    // The standard format: non-interleaved 32-bit float.
    static AudioFormat standard(double sampleRate, uint32_t channels) { return {sampleRate, channels, false}; }
    bool operator==(const AudioFormat&) const = default;
};

// One channel buffer of the output, as the audio output hands it over.
struct AudioBuffer {
    void* data = nullptr;
    uint32_t byteSize = 0;
};

class QBRenderStateOwner {
public:
    // Null when the record cannot be allocated.
    static std::shared_ptr<QBRenderStateOwner> create();
    ~QBRenderStateOwner();
    QBRenderStateOwner(const QBRenderStateOwner&) = delete;
    QBRenderStateOwner& operator=(const QBRenderStateOwner&) = delete;

    QBRender* render() const { return render_; }

private:
    explicit QBRenderStateOwner(QBRender* render)
        : render_(render)
    {
    }
    QBRender* render_;
};

class SourceNode {
public:
    SourceNode(std::shared_ptr<QBRenderStateOwner> owner, AudioFormat format);
    SourceNode(const SourceNode&) = delete;
    SourceNode& operator=(const SourceNode&) = delete;

    const AudioFormat& format() const { return format_; }

    // The render block, on the real-time thread. With two or more buffers, each
    // large enough for `frameCount` floats, runs one render-core callback and
    // sets *isSilence when the core reports silence (otherwise leaves it).
    // Anything else is answered with zeroed buffers and *isSilence set.
    // hostTimeNanos is the output's time stamp (unused). Always returns 0.
    int32_t render(bool* isSilence, uint64_t hostTimeNanos, uint32_t frameCount,
                   std::span<AudioBuffer> buffers) const noexcept;

private:
    std::shared_ptr<QBRenderStateOwner> owner_;
    QBRender* state_;
    AudioFormat format_;
};

class QBRenderBridge {
public:
    // Null when the state owner cannot be created.
    static std::unique_ptr<QBRenderBridge> create();
    QBRenderBridge(const QBRenderBridge&) = delete;
    QBRenderBridge& operator=(const QBRenderBridge&) = delete;

    const std::shared_ptr<QBRenderStateOwner>& owner() const { return owner_; }
    const std::shared_ptr<SourceNode>& sourceNode() const { return sourceNode_; }
    const AudioFormat& format() const { return format_; }
    QBRender* render() const { return owner_->render(); }

    // The pull driver's description, "vardle pull AO".
    static std::string aoDescription();

private:
    explicit QBRenderBridge(std::shared_ptr<QBRenderStateOwner> owner);
    std::shared_ptr<QBRenderStateOwner> owner_;
    std::shared_ptr<SourceNode> sourceNode_;
    AudioFormat format_;
};

} // namespace audio
