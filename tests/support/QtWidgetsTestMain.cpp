// GoogleTest main for widget tests: a QApplication, on the offscreen platform unless told
// otherwise, so the tests run without a display, and away from the desktop's session bus, so no
// test reads or writes the user's secret store or shows a notice: the tests that need a bus start
// their own.
#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (const char* runtime = getenv("XDG_RUNTIME_DIR");
        runtime && QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus"))
        unsetenv("XDG_RUNTIME_DIR");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
