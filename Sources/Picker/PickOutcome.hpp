// The result of one stream attempt: a success, or a failure of a class.
#pragma once

#include <optional>

#include "Picker/FailureClass.hpp"

namespace picker {

struct PickOutcome {
    std::optional<FailureClass> failureClass; // none: success

    static PickOutcome success() { return PickOutcome{}; }
    static PickOutcome failure(FailureClass failure) { return PickOutcome{failure}; }
    bool isSuccess() const { return !failureClass; }

    bool operator==(const PickOutcome&) const = default;
};

} // namespace picker
