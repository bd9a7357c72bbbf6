// Takes the README's picture of the main window: the real program's widgets with a Japanese
// conversation shown through the same display operations the session uses, saved as a PNG.
// Usage: zephtal-screenshot <out.png> [options <page 0-6> | wizard <step 1-5> | channels 0 |
// dark <width>] (run under a display, e.g. xvfb-run); with a dialog named, the picture is of that
// dialog; "channels" opens the channel box's list, with its unread marks; "dark" pictures the
// window under a desktop's dark palette, at the width given (0 for the usual one).
#include "app/ChatApp.h"
#include "app/DialogHost.h"
#include "app/MainFrame.h"
#include "app/SessionWindow.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/OptionsDialog.h"
#include "settings/SettingWizard.h"
#include "views/ChatView.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dialog = argc == 4 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int which = argc == 4 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    if ((argc != 2 && argc != 4) ||
        (argc == 4 && dialog != "options" && dialog != "wizard" && dialog != "channels" &&
         dialog != "dark" && dialog != "light" && dialog != "windows")) {
        fprintf(stderr,
                "usage: %s <out.png> [options <page 0-6> | wizard <step 1-5> | channels 0 | "
                "dark <width> | light <width> | windows 0]\n",
                argv[0]);
        return 2;
    }
    if (dialog == "dark") {
        // A desktop's dark scheme, as Breeze Dark gives it.
        QPalette dark;
        const QColor window(0x31, 0x36, 0x3b), text(0xef, 0xf0, 0xf1);
        dark.setColor(QPalette::Window, window);
        dark.setColor(QPalette::WindowText, text);
        dark.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
        dark.setColor(QPalette::AlternateBase, window);
        dark.setColor(QPalette::Text, text);
        dark.setColor(QPalette::Button, window);
        dark.setColor(QPalette::ButtonText, text);
        dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
        dark.setColor(QPalette::HighlightedText, text);
        dark.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
        dark.setColor(QPalette::Dark, QColor(0x1b, 0x1e, 0x20));
        dark.setColor(QPalette::Mid, QColor(0x2a, 0x2e, 0x32));
        QApplication::setPalette(dark);
    }
    QTemporaryDir dir;
    CChatApp::Options options;
    options.settingsFile = dir.filePath("Chat.conf");
    options.keywordFile = dir.filePath("Keyword.txt").toStdString();
    options.documentsFolder = dir.filePath("docs");
    options.setupOnFirstStart = false; // the picture is of the window
    CChatApp chat(options);
    if (!chat.InitInstance())
        return 1;
    CMainFrame* frame = chat.Frame();
    const int width = (dialog == "dark" || dialog == "light") && which > 0 ? which : 820;
    frame->setGeometry(40, 40, width, 520);
    CChatView* view = chat.View();

    const std::string channel = std::string("#雑談");
    view->AddConsoleLine(std::string("Zephtalより >接続中・・・・・\n"), false, "12:03 ");
    view->AddConsoleLine(std::string("Zephtalより >irc.example.jp に接続しました。\n"), false,
                         "12:03 ");
    view->AddConsoleLine(
        std::string("サーバ応答より >本日のお知らせ: メンテナンスは明日の朝です\n"), false,
        "12:03 ");
    view->OpenTargetView(channel, false);
    view->SetCaption(std::string("#雑談 - 今日のお昼は何にしよう"));
    for (const char* nick : {"taro", "hanako", "jiro", "sakura", "zephtal"})
        view->AddMemberItem(nick, std::string(nick) == "taro");
    const char* lines[] = {
        "サーバより >hanako さんが #雑談 に参加しました\n",
        "taro> こんにちは、みなさん\n",
        "hanako> こんにちは！今日は寒いですね\n",
        "jiro> 駅前の新しいラーメン屋、行ってみた？ https://example.jp/ramen\n",
        "zephtal> まだです、今度行きます\n",
        "mika> 私は café でケーキ 😀 한국어の友達と𠮷野家も\n",
        "sakura> \x03"
        "4赤\x03"
        "3緑\x03"
        "12青 の色付きも表示できます\n",
    };
    for (const char* line : lines)
        view->AddTargetLine(channel, std::string(line),
                            std::string(line).find("ラーメン") != std::string::npos, "12:05 ");
    view->ReceiveView()->Input()->setText(QStringLiteral("お昼はラーメンにしよう"));
    // Two conversations behind the page shown, with lines waiting: one plain, one calling.
    view->OpenTargetViewBehind(std::string("#ラーメン部"), "", false);
    view->SetUnreadMark(std::string("#ラーメン部"), UnreadMark::Lines);
    view->OpenTargetViewBehind("hanako", "", true);
    view->SetUnreadMark("hanako", UnreadMark::Attention);
    view->OpenTargetViewBehind(std::string("#お知らせ"), "", false);
    frame->show();

    QWidget* shown = frame;
    if (dialog == "options") {
        chat.Doc()->ExecuteCommand(which == COptionsDialog::ServerPage    ? command::EditServers
                                   : which == COptionsDialog::ChannelPage ? command::EditChannels
                                                                          : command::Options);
        if (COptionsDialog* options = chat.Dialogs()->OpenOptions()) {
            options->SelectPage(which);
            shown = options;
        }
    } else if (dialog == "wizard") {
        chat.Doc()->ExecuteCommand(command::SetupWizard);
        // The wizard opens once the passwords are read from the secret store, a moment later.
        QTimer::singleShot(400, [&] {
            for (QWidget* w : frame->findChildren<QWidget*>())
                if (auto* wizard = dynamic_cast<CSettingWizard*>(w)) {
                    for (int step = 1; step < which; ++step)
                        wizard->next();
                    shown = wizard;
                }
        });
    }

    if (dialog == "channels")
        QTimer::singleShot(300, [frame] { frame->ChannelBox()->showPopup(); });
    // A second window over the first, its file menu open on "新しいウィンドウ".
    if (dialog == "windows") {
        CSessionWindow* second = chat.OpenWindow();
        CMainFrame* other = second ? second->Frame() : nullptr;
        if (other) {
            other->setGeometry(300, 220, 620, 400);
            other->ChatView()->AddConsoleLine(
                std::string("Zephtalより >irc.example.net に接続しました。\n"), false, "12:04 ");
            other->OnCommand(frame_command::Menu);
            QTimer::singleShot(300, [other] {
                QMenu* file = other->MainMenu()->actions().value(0)->menu();
                if (file)
                    file->popup(other->mapToGlobal(QPoint(0, other->MainMenu()->height())));
            });
        }
    }

    int code = 1;
    QTimer::singleShot(800, [&] {
        // The open list is a window of its own: the picture is of the screen where the frame is.
        const QPixmap picture =
            dialog == "channels"
                ? frame->screen()->grabWindow(0, frame->x(), frame->y(), frame->width(), 240)
            : dialog == "windows" ? frame->screen()->grabWindow(0, 0, 0, 960, 660)
                                  : shown->grab();
        code = picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        chat.ExitInstance();
        QApplication::quit();
    });
    QApplication::exec();
    return code;
}
