// A bare libmpv client for driving the pull driver in tests: ao=pcm, no video. The test binary
// links the private libmpv; LibMPV opens the same file, which hands its driver to the render core.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

#include "MPV/LibMPV.hpp"

namespace testsupport {

class MpvHarness {
public:
    explicit MpvHarness(std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        if (!mpv::LibMPV::shared())
            return;
        handle_ = mpv_create();
        if (!handle_)
            return;
        mpv_set_option_string(handle_, "ao", "pcm");
        mpv_set_option_string(handle_, "vid", "no");
        mpv_set_option_string(handle_, "audio-display", "no");
        mpv_set_option_string(handle_, "idle", "yes");
        for (const auto& [name, value] : extra)
            mpv_set_option_string(handle_, name, value);
        if (mpv_initialize(handle_) < 0) {
            mpv_terminate_destroy(handle_);
            handle_ = nullptr;
        }
    }
    ~MpvHarness()
    {
        if (handle_)
            mpv_terminate_destroy(handle_);
    }
    MpvHarness(const MpvHarness&) = delete;
    MpvHarness& operator=(const MpvHarness&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    mpv_handle* handle() const { return handle_; }

    int command(std::vector<std::string> words)
    {
        std::vector<const char*> args;
        for (const auto& w : words)
            args.push_back(w.c_str());
        args.push_back(nullptr);
        return mpv_command(handle_, args.data());
    }

    int load(const std::filesystem::path& file) { return command({"loadfile", file.string()}); }

    int setProperty(const char* name, const char* value) { return mpv_set_property_string(handle_, name, value); }

    std::optional<std::string> property(const char* name)
    {
        char* value = mpv_get_property_string(handle_, name);
        if (!value)
            return std::nullopt;
        std::string result(value);
        mpv_free(value);
        return result;
    }

    // Drains events for up to `seconds`; true when an end-file event came.
    bool pump(double seconds)
    {
        bool ended = false;
        for (;;) {
            mpv_event* event = mpv_wait_event(handle_, seconds);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            if (event->event_id == MPV_EVENT_END_FILE)
                ended = true;
            seconds = 0;
        }
        return ended;
    }

    // Pumps events until `done()` holds or the limit passes.
    template <typename Pred>
    bool waitFor(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump(0.002);
        }
        return true;
    }

private:
    mpv_handle* handle_ = nullptr;
};

} // namespace testsupport
