// Zephtal: a desktop IRC client for Japanese networks.
#include "app/ChatApp.h"
#include "app/CommandLine.h"
#include "app/SessionBus.h"
#include "app/SingleInstance.h"
#include "app/StartupTrace.h"
#include "app/TerminationSignals.h"
#include "settings/SettingsStore.h"

#include <QAccessible>
#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    startup_trace::Begin();
    // A write to a connection the peer has reset must fail with EPIPE, never end the program:
    // the sockets already write with MSG_NOSIGNAL, and this covers any write that does not.
    std::signal(SIGPIPE, SIG_IGN);
    // A log past the file-size limit (ulimit -f) fails its write with EFBIG, which the log
    // reports and retries, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Answered before the QApplication exists, so that they need no display.
    const bool japanese = zephtal::PrefersJapanese(std::getenv("LC_ALL"),
                                                   std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    if (const auto status = zephtal::AnswerOnTerminal(argc, argv, japanese, std::cout, std::cerr))
        return *status;

    QApplication app(argc, argv);
    startup_trace::Mark("QApplication constructed");
    {
        // Qt's accessibility bridge asks for the session bus when the first widget is made; asked
        // here, a desktop without a bus tells it so at once instead of having the program forked
        // for dbus-launch. A bus that is running is found as before.
        const zephtal::CNoBusLaunch noLaunch;
        QAccessible::isActive();
    }
    startup_trace::Mark("accessibility bridge asked");
    QApplication::setApplicationName(QStringLiteral("Chat"));
    QApplication::setOrganizationName(QStringLiteral("Marulend"));
    // No display name: Qt would append it to every window title, and the dialogs' captions
    // are to stand as they are. The main window sets "Zephtal" itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("zephtal"));

    CChatApp::InstallQtJapanese();
    startup_trace::Mark("Qt's translation loaded");

    CChatApp chat;
    // Set up before the window: a signal during start-up is answered once the event loop runs.
    CTerminationSignals ending({SIGTERM, SIGINT, SIGHUP}, [&chat](int) { chat.CloseAndQuit(); });
    // A program already running on the same settings opens a window for us, and we end; else
    // this one starts and takes the later starts' requests.
    auto single = std::make_unique<CSingleInstance>(CSettingsStore::DefaultFilePath());
    bool started = false;
    int status = 0;
    single->AskRunning([&](bool opened) {
        startup_trace::Mark("no other program running");
        if (opened) {
            QCoreApplication::exit(0);
            return;
        }
        if (!chat.InitInstance()) {
            // The reason is in a message box; the program ends when it is closed.
            status = 1;
            return;
        }
        started = true;
        if (single->Listen([&chat] { chat.OpenWindow(); }))
            chat.ServeLaterStarts(std::move(single));
        startup_trace::Mark("listening for later starts");
    });
    const int code = QApplication::exec();
    if (started)
        chat.ExitInstance();
    return status != 0 ? status : code;
}
