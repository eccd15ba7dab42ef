// Reads the font configuration on a thread of its own while Qt starts. The first text a window
// draws would otherwise wait on the main thread while fontconfig parses its files, which it does
// once per process; Qt then finds the configuration made.
//
//   FontWarmUp::start();   // once the process has set its variables: the thread reads them
//   ...
//   FontWarmUp::wait();    // before the process ends
#pragma once

namespace shell::FontWarmUp {

// Starts the thread; a call while it runs (not yet waited for) does nothing.
void start();
// Waits for the thread when one was started and still runs.
void wait();

} // namespace shell::FontWarmUp
