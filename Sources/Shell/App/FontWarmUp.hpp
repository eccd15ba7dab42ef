// Reads the font configuration on a thread of its own while Qt starts. The first text a window
// draws would otherwise wait on the main thread while fontconfig parses its files, which it does
// once per process; Qt then finds the configuration made. Once the application object exists, the
// same thread fills Qt's font database (the installed families, which every thread shares), which
// the first text would otherwise fill on the main thread before the window maps.
//
//   FontWarmUp::start();             // once the process has set its variables: the thread reads them
//   QApplication application(argc, argv);
//   FontWarmUp::applicationMade();
//   ...
//   FontWarmUp::wait();              // before the application object goes
#pragma once

namespace shell::FontWarmUp {

// Starts the thread; a call while it runs (not yet waited for) does nothing.
void start();
// Lets the thread go on to Qt's font database; without a started thread it does nothing.
void applicationMade();
// Waits for the thread when one was started and still runs; a database not begun is left to Qt.
void wait();

} // namespace shell::FontWarmUp
