// The Picker module's name constant.
#pragma once

namespace picker {

struct PickerModule {
    static constexpr const char* name = "Picker";
};

} // namespace picker
