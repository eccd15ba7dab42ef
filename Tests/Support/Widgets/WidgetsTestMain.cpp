// GoogleTest main with a QApplication, for tests that show widgets. Linked in place of the
// plain test main (see vardle_widgets_testmain in Tests/CMakeLists.txt).
#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    // No display and no sound card, however the binary is started; the caller may override.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int result = RUN_ALL_TESTS();
    // Objects a test handed to deleteLater() after its last event loop (a network manager, whose
    // HTTP thread would otherwise still run while the application object is torn down).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
