#include "Shell/App/QuitWatchdog.hpp"

#include <thread>

#include <unistd.h>

#include "Core/Log.hpp"

namespace shell {

void QuitWatchdog::arm()
{
    auto generation = generation_;
    const auto mine = generation->fetch_add(1) + 1;
    const auto due = due_;
    std::thread([generation, mine, due] {
        std::this_thread::sleep_for(due);
        if (generation->load() != mine)
            return;
        // Its own logger: nothing of the delegate is touched from here.
        core::Log::logger("app").fault(message);
        ::_exit(exitStatus);
    }).detach();
}

} // namespace shell
