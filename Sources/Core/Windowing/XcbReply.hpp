// A reply from xcb, which its caller owns and releases with free(3). Any thread.
#pragma once

#include <cstdlib>
#include <memory>

namespace core {

struct XcbReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, XcbReplyFree>;

} // namespace core
