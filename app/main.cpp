// Zephtal: a desktop IRC client for Japanese networks.
#include "app/ChatApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Chat"));
    QApplication::setOrganizationName(QStringLiteral("Marulend"));
    // No display name: Qt would append it to every window title, and the dialogs' captions
    // are to stand as they are. The main window sets "Zephtal" itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("zephtal"));

    CChatApp::InstallQtJapanese();

    CChatApp chat;
    if (!chat.InitInstance()) {
        // The reason is in a message box; the program ends when it is closed.
        QApplication::exec();
        return 1;
    }
    const int code = QApplication::exec();
    chat.ExitInstance();
    return code;
}
