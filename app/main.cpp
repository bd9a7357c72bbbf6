// Zephtal: a desktop IRC client for Japanese networks.
#include "app/ChatApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Chat"));
    QApplication::setOrganizationName(QStringLiteral("Marulend"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zephtal"));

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
