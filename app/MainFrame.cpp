#include "app/MainFrame.h"

#include "app/ActivityList.h"
#include "app/AfterFirstPaint.h"
#include "app/DesktopNotices.h"
#include "app/DockingRule.h"
#include "app/HelpWindow.h"
#include "app/StartupTrace.h"
#include "app/StatusAnimation.h"
#include "app/ToolbarIcons.h"
#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "views/ChatView.h"
#include "views/Icons.h"
#include "views/InputEdit.h"
#include "views/QtText.h"
#include "views/ReceiveView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace zephtal;

struct CMainFrame::CommandRow {
    int id;
    const char* menu;        // the menu item
    const char* description; // the status bar while the item is under the pointer
    const char* tip;         // the tool tip
    // The window's own command, handled here; any other goes to the session.
    bool own = false;
    void (CMainFrame::*run)() = nullptr;
    // Its check mark; a command with one is checkable.
    bool (CMainFrame::*checked)() const = nullptr;
    // When it can be used; without a rule, always.
    bool (CMainFrame::*enabled)() const = nullptr;
};

constexpr bool kOwn = true;

// The session's commands and the window's own, with their texts.
const CMainFrame::CommandRow CMainFrame::kCommands[] = {
    {command::Connect, "サーバへ接続(&C)", "サーバ情報を入力して接続します。",
     "サーバ情報を入力して接続"},
    {command::Disconnect, "サーバから切断(&D)", "サーバから切断します。", "サーバから切断する"},
    {command::EditServers, "サーバ情報の編集(&E)...", "サーバ情報を追加したり編集したりします。",
     "サーバ情報の編集"},
    {command::Join, "チャンネル名を指定して入る(&N)", "チャンネルに入ります。", "チャンネルへ入る"},
    {command::Part, "チャンネルから退出する(&X)", "現在アクティブなチャンネルから退出します。",
     "チャンネルから退出する"},
    {command::EditChannels, "チャンネル情報の編集(&E)...",
     "チャンネルを追加したり編集したりします。", "チャンネル情報の編集"},
    {command::Options, "オプションの設定(&O)...", "オプションを設定します。", "オプションを設定"},
    {command::ChangeNick, "ニックネームの変更(&N)", "ニックネームを変更します。",
     "ニックネームの変更"},
    {command::CtcpVersion, "バージョンを調査(&V)", "指定したユーザのバージョンを調べます。",
     "バージョンを調査"},
    {command::CtcpPing, "タイムラグを計測(&P)", "指定したユーザへのタイムラグを計測します。",
     "タイムラグを計測"},
    {command::ChangeTopic, "トピックの変更(&T)",
     "現在アクティブなチャンネルのトピックを変更します。", "トピックの変更"},
    {command::GiveOperator, "オペレータ権限を与える(&O)", "オペレータの権限を与えます。",
     "オペレータの権限を与える"},
    {command::OpenPrivate, "プライベートモードを開く(&P)",
     "プライベートモードを開きます。プライベートモードで送信されたメッセージはその人だけ送信されま"
     "す。",
     "プライベートモードを開く"},
    {command::Kick, "強制退出させる(&K)", "選択されたユーザを強制的に退出させます。",
     "強制退出させる"},
    {command::SetupWizard, "サーバ設定ウィザード(&W)...",
     "サーバの設定をウィザード形式でおこないます。", "サーバ設定ウィザード"},
    {command::CtcpUserinfo, "ユーザ情報を取得(&U)", "指定したユーザの情報を取得します。",
     "ユーザ情報を取得"},
    {command::Whois, "ユーザ情報の取得(&U)", "ユーザの情報(ホスト、アイドル時間など)を取得します。",
     "ユーザ情報の取得"},
    {command::JoinSelected, "このチャンネルに入る(&E)", "選択されたチャンネルへ入ります。",
     "このチャンネルに入る"},
    {command::PartSelected, "このチャンネルから出る(&X)", "選択されたチャンネルから出ます。",
     "このチャンネルから出る"},
    {command::About, "Zephtalのバージョン情報(&A)...",
     "プログラムについての情報及び著作権を表示します。", "Chatについて"},
    {frame_command::Menu, "メニューバー(&M)", "メニューバーの表示と非表示を切り替えます。",
     "メニューバー", kOwn, &CMainFrame::ToggleMenu, &CMainFrame::IsMenuShown},
    {frame_command::TopMost, "常に手前に表示(&A)", "ウィンドウを常に手前に表示します。",
     "常に手前に表示", kOwn, &CMainFrame::ToggleTopMost, &CMainFrame::IsTopMost},
    {frame_command::UserList, "ユーザ一覧(&U)", "メンバーリストの表示と非表示を切り替えます。",
     "ユーザ一覧", kOwn, &CMainFrame::ToggleUserList, &CMainFrame::IsUserListShown},
    {frame_command::ChannelList, "チャンネル一覧(&C)",
     "チャンネルリストの表示と非表示を切り替えます。", "チャンネル一覧", kOwn,
     &CMainFrame::ToggleChannelList, &CMainFrame::IsChannelListShown},
    {frame_command::Toolbar, "ツールバー(&T)", "ツールバーの表示と非表示を切り替えます。",
     "ツールバー", kOwn, &CMainFrame::ToggleBar, &CMainFrame::IsBarShown},
    {frame_command::StatusBar, "ステータス バー(&S)",
     "ステータス バーの表示と非表示を切り替えます。", "ステータス バー", kOwn,
     &CMainFrame::ToggleStatusBar, &CMainFrame::IsStatusBarChecked},
    {frame_command::Copy, "コピー(&C)\tCtrl+C", "選択範囲をコピーしてクリップボードに保存します。",
     "コピー", kOwn, &CMainFrame::CopySelection, nullptr, &CMainFrame::CanCopy},
    {frame_command::Paste, "貼り付け(&P)\tCtrl+V", "クリップボードの内容を入力欄に挿入します。",
     "貼り付け", kOwn, &CMainFrame::PasteIntoInput},
    {frame_command::Exit, "アプリケーションの終了(&X)", "アプリケーションを終了します。", "終了",
     kOwn, &CMainFrame::Exit},
    {frame_command::NewWindow, "新しいウィンドウ(&N)\tCtrl+N",
     "別の接続のためのウィンドウを開きます。", "新しいウィンドウ", kOwn, &CMainFrame::NewWindow},
    {frame_command::Help, "ヘルプ(&H)\tF1", "コマンドとキー操作の一覧を表示します。", "ヘルプ",
     kOwn, &CMainFrame::ShowHelp},
    {frame_command::NextActive, "未読のある会話へ移動(&W)\tAlt+A",
     "未読の行がある次の会話を表示します。呼びかけのある会話が先です。", "未読のある会話へ", kOwn,
     &CMainFrame::SelectNextActive, nullptr, &CMainFrame::HasActivity},
};

struct CMainFrame::KeyRow {
    const char* keys; // as the help shows them
    const char* what;
    // Bound here: the key (and a second one for the same), or Key_unknown for a key another
    // part of the window handles itself, listed for the help only.
    QKeyCombination key;
    QKeyCombination other = {};
    // Runs the command, or the handler with `arg`; `count` keys from `key` on, each with the
    // next argument (Alt+1 ... Alt+9).
    int command = 0;
    void (CMainFrame::*run)(int) = nullptr;
    int arg = 0;
    int count = 1;
};

// The keys of the window, made into shortcuts from here and listed by the help from here.
const CMainFrame::KeyRow CMainFrame::kKeys[] = {
    {"Ctrl+PgUp",
     "前の会話を表示します。",
     Qt::CTRL | Qt::Key_PageUp,
     {},
     0,
     &CMainFrame::SelectRelative,
     -1},
    {"Ctrl+PgDn",
     "次の会話を表示します。",
     Qt::CTRL | Qt::Key_PageDown,
     {},
     0,
     &CMainFrame::SelectRelative,
     1},
    {"Alt+1 … Alt+9",
     "チャンネル欄の1番目から9番目の会話を表示します。",
     Qt::ALT | Qt::Key_1,
     {},
     0,
     &CMainFrame::SelectNth,
     0,
     9},
    {"Alt+A",
     "未読の行がある次の会話を表示します。呼びかけのある会話が先です。",
     Qt::ALT | Qt::Key_A,
     {},
     frame_command::NextActive},
    {"PgUp / PgDn", "入力欄から、表示中の会話を1画面分スクロールします。", {}},
    {"Tab", "入力中の単語をニックネームで補完します。続けて押すと次の候補になります。", {}},
    {"↑ / ↓", "送信した行を呼び出します。", {}},
    {"Esc", "入力中の問い合わせを取り消します。", {}},
    {"Ctrl+F / F3", "表示中の会話の中を検索します。F3で次を、Shift+F3で前を探します。", {}},
    {"Ctrl+C", "選択範囲をコピーします。", Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert,
     frame_command::Copy},
    {"Ctrl+V", "クリップボードの内容を入力欄に貼り付けます。", Qt::CTRL | Qt::Key_V,
     Qt::SHIFT | Qt::Key_Insert, frame_command::Paste},
    {"F10 / Alt",
     "メニューバーを表示してキーボードで操作します。",
     Qt::Key_F10,
     {},
     0,
     &CMainFrame::ShowMenuForKeys},
    {"F1", "このヘルプを表示します。", Qt::Key_F1, {}, frame_command::Help},
    {"Ctrl+N",
     "新しいウィンドウを開きます。ウィンドウごとに別のサーバへ接続できます。",
     Qt::CTRL | Qt::Key_N,
     {},
     frame_command::NewWindow},
};

std::vector<std::pair<QString, QString>> CMainFrame::KeyHelp() {
    std::vector<std::pair<QString, QString>> rows;
    for (const KeyRow& row : kKeys)
        rows.emplace_back(QString::fromUtf8(row.keys), QString::fromUtf8(row.what));
    return rows;
}

void CMainFrame::BindKeys() {
    for (const KeyRow& row : kKeys) {
        if (row.key.key() == Qt::Key_unknown)
            continue;
        for (int i = 0; i < row.count; ++i) {
            for (QKeyCombination key : {row.key, row.other}) {
                if (key.key() == Qt::Key_unknown)
                    continue;
                auto* shortcut = new QShortcut(
                    QKeySequence(QKeyCombination(key.keyboardModifiers(), Qt::Key(key.key() + i))),
                    this);
                const KeyRow* bound = &row;
                QObject::connect(shortcut, &QShortcut::activated, this, [this, bound, i] {
                    if (bound->command != 0)
                        OnCommand(bound->command);
                    else
                        (this->*bound->run)(bound->arg + i);
                });
            }
        }
    }
}

const CMainFrame::CommandRow* CMainFrame::FindCommand(int id) {
    for (const CommandRow& row : kCommands)
        if (row.id == id)
            return &row;
    return nullptr;
}

namespace {

// The states in which the window is not at its restored place.
constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Toolbar buttons by index: command and image, 0 for a separator; the drop-down ones marked.
struct ToolButton {
    int command;
    int image;
    bool dropDown;
};
const ToolButton kToolButtons[] = {
    {command::Connect, 0, true},
    {command::Disconnect, 1, false},
    {0, 0, false},
    {command::EditChannels, 2, true},
    {command::Part, 3, true},
    {0, 0, false},
    {command::ChangeNick, 4, true},
    {0, 0, false},
    {frame_command::UserList, 5, false},
    {frame_command::ChannelList, 6, false},
    {command::Options, 7, true},
    {0, 0, false},
    {frame_command::Help, 8, true},
};
constexpr int kChannelButton = 3;
constexpr QSize kButtonSize(27, 26);

} // namespace

void CMainFrame::SetCommand(QAction* action, int id) {
    action->setData(id);
    if (const CommandRow* row = FindCommand(id)) {
        action->setText(QString::fromUtf8(row->menu));
        action->setStatusTip(QString::fromUtf8(row->description));
        action->setToolTip(QString::fromUtf8(row->tip));
    }
}

namespace {

// What a channel-box entry holds beside its text: whether it is a private conversation, and its
// unread mark.
constexpr int kPrivateRole = Qt::UserRole + 1;
constexpr int kMarkRole = Qt::UserRole + 2;

// New lines are marked in blue, lines that call for the user in the emphasis colour.
QColor MarkColour(UnreadMark mark) {
    return mark == UnreadMark::Attention ? QColor(0xd0, 0x24, 0x1c) : QColor(0x1f, 0x63, 0xc4);
}

// The entry's icon with a dot in its corner, in the mark's colour.
QIcon MarkedIcon(bool isPrivate, UnreadMark mark) {
    QIcon base = isPrivate ? icons::User() : icons::Channel();
    if (mark == UnreadMark::None)
        return base;
    QPixmap pixmap = base.pixmap(QSize(16, 16));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(MarkColour(mark));
    painter.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QRect CMainFrame::FitToScreen(QRect place, const QRect& available) {
    if (!available.isValid())
        return place;
    place.setSize(place.size().boundedTo(available.size()));
    place.moveLeft(
        std::clamp(place.left(), available.left(), available.right() + 1 - place.width()));
    place.moveTop(
        std::clamp(place.top(), available.top(), available.bottom() + 1 - place.height()));
    return place;
}

CMainFrame::CMainFrame(CSettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("Zephtal"));
    setFocusPolicy(Qt::StrongFocus);

    BuildBar();
    BuildWindowMenu();

    m_client = new QWidget(this);
    auto* layout = new QVBoxLayout(m_client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    setCentralWidget(m_client);

    // One stretching pane; it reads "レディ" when no command is described.
    QStatusBar* status = statusBar();
    status->setSizeGripEnabled(true);
    // Filled, so that a change on the bar (the activity of a busy day) repaints the bar alone
    // and not the window beneath it.
    status->setAutoFillBackground(true);
    QObject::connect(status, &QStatusBar::messageChanged, this, [status](const QString& text) {
        if (text.isEmpty())
            status->showMessage(QStringLiteral("レディ"));
    });
    status->showMessage(QStringLiteral("レディ"));
    // Beside the messages, so a command's description never covers it.
    m_awayLabel = new QLabel(QStringLiteral("離席中"), status);
    m_awayLabel->setVisible(false);
    m_activity = new CActivityList(status);
    m_activity->SetClickHandler([this](const QString& name) {
        if (m_view)
            m_view->ActivateTarget(ToUtf8(name));
        FocusMainWindow();
    });
    status->insertPermanentWidget(0, m_activity);
    m_nickLabel = new QLabel(status);
    m_serverLabel = new QLabel(QStringLiteral("未接続"), status);
    m_tlsLabel = new QLabel(QStringLiteral("TLS"), status);
    m_tlsLabel->setToolTip(QStringLiteral("TLSで暗号化された接続です。"));
    m_lagLabel = new QLabel(status);
    m_lagLabel->setToolTip(QStringLiteral("サーバへのPINGが返ってくるまでの時間です。"));
    for (QLabel* label : {m_nickLabel, m_serverLabel, m_tlsLabel, m_lagLabel})
        status->addPermanentWidget(label);
    m_nickLabel->hide();
    m_tlsLabel->hide();
    m_lagLabel->hide();

    // Copy and paste reach the page; the input line keeps its own keys while it has the focus.
    BindKeys();
    // A lone Alt reaches no shortcut: it is watched for on its way to whichever child has the
    // focus.
    qApp->installEventFilter(this);

    // The stored rectangle (the restored one, even after a maximised close).
    const int left = settings::Get(m_settings, settings::FrameLeft);
    const int top = settings::Get(m_settings, settings::FrameTop);
    const int right = settings::Get(m_settings, settings::FrameRight);
    const int bottom = settings::Get(m_settings, settings::FrameBottom);
    // Left and top place the window's outer corner, as window managers do, so the window does
    // not creep by its title bar on every run; the size is that of its inside.
    QRect place(left, top, std::max(1, right - left), std::max(1, bottom - top));
    const QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        place = FitToScreen(place, screen->availableGeometry());
    move(place.topLeft());
    resize(place.size());
    ApplyWindowSettings();

    // The session's state changes without telling the window. Whatever changed it woke the
    // program, so the commands are brought up to date each time the program is about to wait
    // again, as an idle-time update does; a program that sleeps has nothing to update. A wake
    // for the status animation's next frame alone, many a second, changes nothing they show, nor
    // does one that delivered nothing at all (a timer not yet due when the wait ended). A
    // flood wakes it a thousand times a second: then at most every kStatesUpdateMs, the update
    // put off to the end of that time (the put-off timer's wake is what brings it).
    m_putOffUpdate.setSingleShot(true);
    QObject::connect(&m_putOffUpdate, &QTimer::timeout, this, [] {});
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     this, [this] {
                         if (std::exchange(m_wake, Wake::Nothing) != Wake::Other || !isVisible() ||
                             isMinimized())
                             return;
                         const qint64 since = m_statesUpdated.isValid() ? m_statesUpdated.elapsed()
                                                                        : kStatesUpdateMs;
                         if (since >= kStatesUpdateMs)
                             UpdateCommandStates();
                         else if (!m_putOffUpdate.isActive())
                             m_putOffUpdate.start(int(kStatesUpdateMs - since));
                     });
}

CMainFrame::~CMainFrame() = default;

QMenuBar* CMainFrame::MainMenu() {
    EnsureMenus();
    return m_menuBar;
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (std::exchange(m_shownBefore, true))
        return;
    // Neither is seen inside the window, so neither holds its first painting back: the icon is
    // the desktop's to show (four sizes drawn, text and all), and the menu bar is hidden (making
    // it asks D-Bus, and waits for the answer, whether a global menu is there).
    AfterFirstPaint(this, this, [this] {
        setWindowIcon(toolbar_icons::WindowIcon());
        EnsureMenus();
        startup_trace::Mark("window icon and menus made");
    });
}

void CMainFrame::EnsureMenus() {
    if (!m_menuBar)
        BuildMenus();
}

QAction* CMainFrame::MakeAction(int id) {
    auto* action = new QAction(this);
    SetCommand(action, id);
    QObject::connect(action, &QAction::triggered, this, [this, action] {
        // A checkable action has already flipped itself; the command decides the mark.
        OnCommand(action->data().toInt());
        UpdateCommandStates();
    });
    return action;
}

QAction* CMainFrame::NewAction(int id) {
    if (QAction* existing = m_actions.value(id))
        return existing;
    QAction* action = MakeAction(id);
    if (const CommandRow* row = FindCommand(id); row && row->checked)
        action->setCheckable(true);
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::BuildMenus() {
    // Kept by the window; shown only on request.
    m_menuBar = new QMenuBar(this);
    setMenuBar(m_menuBar);
    m_menuBar->setVisible(false);

    QMenu* file = m_menuBar->addMenu(QStringLiteral("ファイル(&F)"));
    file->addAction(NewAction(frame_command::NewWindow));
    file->addSeparator();
    file->addAction(NewAction(command::Connect));
    file->addAction(NewAction(command::Disconnect));
    file->addSeparator();
    file->addAction(NewAction(command::SetupWizard));
    file->addAction(NewAction(command::EditServers));
    file->addSeparator();
    file->addAction(NewAction(frame_command::Exit));

    QMenu* edit = m_menuBar->addMenu(QStringLiteral("編集(&E)"));
    edit->addAction(NewAction(frame_command::Copy));
    edit->addAction(NewAction(frame_command::Paste));

    m_viewMenu = m_menuBar->addMenu(QStringLiteral("表示(&V)"));
    m_viewMenu->addAction(NewAction(frame_command::Menu));
    m_viewMenu->addAction(NewAction(frame_command::Toolbar));
    m_viewMenu->addAction(NewAction(frame_command::StatusBar));
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(NewAction(frame_command::UserList));
    m_viewMenu->addAction(NewAction(frame_command::ChannelList));
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(NewAction(frame_command::TopMost));
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(NewAction(command::Options));

    m_actionMenu = m_menuBar->addMenu(QStringLiteral("操作(&A)"));
    m_actionMenu->addAction(NewAction(command::ChangeNick));
    m_actionMenu->addSeparator();
    m_actionMenu->addAction(NewAction(command::Join));
    m_actionMenu->addAction(NewAction(command::Part));
    m_actionMenu->addAction(NewAction(command::ChangeTopic));
    m_actionMenu->addAction(NewAction(command::EditChannels));
    m_actionMenu->addSeparator();
    m_actionMenu->addAction(NewAction(command::Whois));
    m_actionMenu->addAction(NewAction(command::OpenPrivate));
    m_actionMenu->addAction(NewAction(command::GiveOperator));
    m_actionMenu->addAction(NewAction(command::Kick));
    QMenu* ctcp = m_actionMenu->addMenu(QStringLiteral("CTCP(&C)"));
    ctcp->addAction(NewAction(command::CtcpVersion));
    ctcp->addAction(NewAction(command::CtcpPing));
    ctcp->addAction(NewAction(command::CtcpUserinfo));

    m_helpMenu = m_menuBar->addMenu(QStringLiteral("ヘルプ(&H)"));
    m_helpMenu->addAction(NewAction(frame_command::Help));
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(NewAction(command::About));

    // Enable states and marks are read when a menu is about to show.
    for (QMenu* menu : m_menuBar->findChildren<QMenu*>()) {
        QObject::connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
        QObject::connect(menu, &QMenu::aboutToHide, this, [this] {
            // Moving to the next menu closes this one first: decided once that one is open.
            if (m_menuForKeys)
                QTimer::singleShot(0, this, [this] { AfterMenuClosed(); });
        });
    }
}

void CMainFrame::BuildBar() {
    m_bar = new QWidget(this);
    auto* barLayout = new QVBoxLayout(m_bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    m_bands = new QSplitter(Qt::Horizontal, m_bar);
    m_bands->setChildrenCollapsible(false);
    m_bands->setHandleWidth(6);
    barLayout->addWidget(m_bands);

    // Band 0: the open conversations, in the message-box font.
    m_channelBox = new QComboBox(m_bands);
    m_channelBox->setFont(QApplication::font("QMessageBox"));
    m_channelBox->setMinimumWidth(5);
    m_channelBox->setIconSize(QSize(16, 16));
    m_channelBox->setFocusPolicy(Qt::ClickFocus);
    m_channelBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    QObject::connect(m_channelBox, &QComboBox::activated, this,
                     [this](int index) { OnChannelBoxActivated(index); });

    // Band 1: the toolbar at its full width, clipped by the band; a chevron offers what is cut.
    m_toolBand = new QWidget(m_bands);
    m_toolBar = new QToolBar(m_toolBand);
    m_toolBar->setIconSize(QSize(18, 18));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    for (const ToolButton& button : kToolButtons) {
        if (button.command == 0) {
            m_toolbarActions.append(m_toolBar->addSeparator());
            continue;
        }
        // The channel button swaps between two commands, so it has an action of its own.
        QAction* action = button.command == command::EditChannels ? MakeAction(button.command)
                                                                  : NewAction(button.command);
        action->setIcon(toolbar_icons::Image(button.image));
        m_toolBar->addAction(action);
        m_toolbarActions.append(action);
        auto* tool = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action));
        if (tool) {
            tool->setFixedSize(kButtonSize);
            if (button.dropDown) {
                auto* menu = new QMenu(tool);
                const int id = button.command;
                QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu, id, action] {
                    FillDropDown(menu, id == command::EditChannels ? action->data().toInt() : id);
                });
                tool->setMenu(menu);
                tool->setPopupMode(QToolButton::MenuButtonPopup);
            }
        }
    }
    m_toolBar->adjustSize();
    m_toolBar->setFixedSize(m_toolBar->sizeHint());
    m_chevron = new QToolButton(m_toolBand);
    m_chevron->setText(QStringLiteral("»"));
    m_chevron->setAutoRaise(true);
    // It lies over the cut button: without a background of its own the button shows through.
    m_chevron->setAutoFillBackground(true);
    m_chevron->setToolTip(QStringLiteral("その他のボタン"));
    m_chevron->hide();
    QObject::connect(m_chevron, &QToolButton::clicked, this, [this] { ShowChevronPopup(); });
    m_toolBand->setMinimumWidth(0);
    m_toolBand->setMinimumHeight(m_toolBar->sizeHint().height());
    m_toolBand->installEventFilter(this);

    // Band 2: the status animation.
    m_animation = new CStatusAnimation(m_bands);

    m_bands->addWidget(m_channelBox);
    m_bands->addWidget(m_toolBand);
    m_bands->addWidget(m_animation);
    m_bands->setStretchFactor(0, 0);
    m_bands->setStretchFactor(1, 1);
    m_bands->setStretchFactor(2, 0);
    const int comboWidth = settings::Get(m_settings, settings::ChannelComboWidth);
    m_bands->setSizes({comboWidth, m_toolBar->sizeHint().width(), m_animation->width()});
    QObject::connect(m_bands, &QSplitter::splitterMoved, this, [this] { LayOutChevron(); });
}

void CMainFrame::BuildWindowMenu() {
    // Linux leaves the window menu to the window manager; this menu offers the program's items
    // there instead, so a hidden bar and menu can always be brought back.
    m_windowMenu = new QMenu(this);
    QObject::connect(m_windowMenu, &QMenu::aboutToShow, this, [this] {
        m_windowMenu->clear();
        m_windowMenu->addAction(NewAction(frame_command::Menu));
        m_windowMenu->addAction(NewAction(frame_command::StatusBar));
        m_windowMenu->addAction(NewAction(frame_command::TopMost));
        m_windowMenu->addSeparator();
        m_windowMenu->addAction(NewAction(frame_command::NextActive));
        m_windowMenu->addSeparator();
        m_windowMenu->addAction(NewAction(frame_command::NewWindow));
        m_windowMenu->addAction(NewAction(command::Connect));
        m_windowMenu->addAction(NewAction(command::Disconnect));
        m_windowMenu->addSeparator();
        m_windowMenu->addAction(NewAction(command::About));
        m_windowMenu->addAction(NewAction(frame_command::Exit));
        if (!m_barShown) {
            m_windowMenu->addSeparator();
            QAction* show = m_windowMenu->addAction(QStringLiteral("ツールバーを表示(&T)"));
            QObject::connect(show, &QAction::triggered, this,
                             [this] { OnCommand(frame_command::Toolbar); });
        }
        UpdateCommandStates();
    });
}

void CMainFrame::SetChatView(CChatView* view) {
    m_view = view;
    view->setParent(m_client);
    static_cast<QVBoxLayout*>(m_client->layout())->addWidget(view, 1);
    setFocusProxy(nullptr);
}

// ---- Commands ------------------------------------------------------------------------------

void CMainFrame::OnCommand(int id) {
    const CommandRow* row = FindCommand(id);
    if (row && row->own) {
        if (row->run)
            (this->*row->run)();
    } else if (id != frame_command::NoEntry && m_doc) {
        m_doc->ExecuteCommand(id);
    }
    ScheduleStateUpdate();
}

bool CMainFrame::IsCommandEnabled(int id) const {
    if (id == frame_command::NoEntry)
        return false;
    const CommandRow* row = FindCommand(id);
    if (row && row->own)
        return !row->enabled || (this->*row->enabled)();
    return m_doc && m_doc->IsCommandEnabled(id);
}

bool CMainFrame::IsCommandChecked(int id) const {
    const CommandRow* row = FindCommand(id);
    return row && row->checked && (this->*row->checked)();
}

// ---- The window's own commands -------------------------------------------------------------

void CMainFrame::ToggleMenu() {
    EnsureMenus();
    m_menuForKeys = false;
    m_menuShown = !m_menuShown;
    m_menuBar->setVisible(m_menuShown);
}

void CMainFrame::ShowMenuForKeys(int) {
    EnsureMenus();
    if (!m_menuBar->isVisible()) {
        m_menuForKeys = true;
        m_menuBar->setVisible(true);
    }
    m_menuBar->setFocus(Qt::ShortcutFocusReason);
    // A menu bar still in keyboard mode on the first menu would not open it again.
    m_menuBar->setActiveAction(nullptr);
    m_menuBar->setActiveAction(m_menuBar->actions().value(0));
}

void CMainFrame::AfterMenuClosed() {
    if (!m_menuForKeys || QApplication::activePopupWidget())
        return;
    m_menuForKeys = false;
    m_menuBar->setVisible(m_menuShown);
    FocusMainWindow();
}

void CMainFrame::ShowHelp() {
    if (!m_help)
        m_help = new CHelpWindow(this);
    CHelpWindow::Rows commands;
    if (m_doc)
        for (const CommandHelp& row : m_doc->CommandHelpList())
            commands.emplace_back(FromUtf8(row.usage), FromUtf8(row.line));
    m_help->SetContents(commands, KeyHelp());
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void CMainFrame::ToggleTopMost() {
    SetTopMost(!m_topMost);
    // Into the store at once, not only at exit: the options dialog's window page shows it, and
    // the settings applied after that dialog must not switch it back.
    settings::Set(m_settings, settings::TopMost, m_topMost ? 1 : 0);
}

void CMainFrame::ToggleStatusBar() { statusBar()->setVisible(!statusBar()->isVisible()); }

void CMainFrame::CopySelection() {
    if (m_view)
        m_view->Copy();
}

void CMainFrame::PasteIntoInput() {
    if (m_view)
        m_view->Paste();
}

void CMainFrame::Exit() {
    if (m_exitProgram)
        m_exitProgram();
    else
        close();
}

void CMainFrame::NewWindow() {
    if (m_newWindow)
        m_newWindow();
}

bool CMainFrame::CanCopy() const { return m_view && m_view->CanCopy(); }

bool CMainFrame::IsUserListShown() const { return m_view && m_view->PaneListMode() == 1; }

bool CMainFrame::IsChannelListShown() const { return m_view && m_view->IsChannelListShown(); }

// While the window is hidden its status bar reads as hidden too, so the mark stays on.
bool CMainFrame::IsStatusBarChecked() const { return statusBar()->isVisible() || !isVisible(); }

void CMainFrame::ScheduleStateUpdate() {
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] { UpdateCommandStates(); });
}

void CMainFrame::UpdateCommandStates() {
    m_updatePending = false;
    m_statesUpdated.start();
    ++m_commandStateUpdates;
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        it.value()->setEnabled(IsCommandEnabled(it.key()));
        if (it.value()->isCheckable())
            it.value()->setChecked(IsCommandChecked(it.key()));
    }
    if (QAction* channel = ToolbarAction(kChannelButton))
        channel->setEnabled(IsCommandEnabled(channel->data().toInt()));
}

QAction* CMainFrame::ToolbarAction(int index) const {
    return index >= 0 && index < m_toolbarActions.size() ? m_toolbarActions[index] : nullptr;
}

int CMainFrame::ChannelButtonCommand() const {
    return ToolbarAction(kChannelButton)->data().toInt();
}

void CMainFrame::FillDropDown(QMenu* menu, int id) {
    // Some lists lend the main menu's items.
    EnsureMenus();
    menu->clear();
    std::vector<std::pair<QString, int>> entries;
    QList<int> fixed;
    QMenu* shared = nullptr;
    if (id == command::Connect) {
        int n = 1;
        for (const settings::ServerProfile& profile : settings::ReadServerProfiles(m_settings))
            entries.emplace_back(FromUtf8(profile.setName), command::ServerProfileBase + n++);
        fixed = {command::Connect, command::SetupWizard, command::EditServers};
    } else if (id == command::EditChannels || id == command::Join) {
        if (m_doc)
            for (const auto& [name, n] : m_doc->ListStoredChannels())
                entries.emplace_back(FromUtf8(name), command::StoredChannelBase + n);
        fixed = {command::Join, command::EditChannels};
    } else if (id == command::Part) {
        if (m_doc)
            for (const auto& [name, n] : m_doc->ListConversations())
                if (!name.empty())
                    entries.emplace_back(FromUtf8(name), command::ConversationBase + n);
        fixed = {command::Part};
    } else if (id == command::ChangeNick) {
        shared = m_actionMenu;
    } else if (id == command::Options) {
        shared = m_viewMenu;
    } else if (id == frame_command::Help) {
        shared = m_helpMenu;
    }
    if (shared) {
        menu->addActions(shared->actions());
        UpdateCommandStates();
        return;
    }
    for (const auto& [text, command] : entries) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        // A conversation's entry carries its unread mark, as in the channel box.
        if (command >= command::ConversationBase && command < command::StoredChannelBase) {
            const int box = EntryIndex(text);
            if (box >= 0 && EntryMark(box) != UnreadMark::None) {
                action->setIcon(m_channelBox->itemIcon(box));
                QFont font = menu->font();
                font.setBold(true);
                action->setFont(font);
            }
        }
        action->setEnabled(IsCommandEnabled(command));
        const int target = command;
        QObject::connect(action, &QAction::triggered, this, [this, target] { OnCommand(target); });
    }
    if (entries.empty()) {
        QAction* none = menu->addAction(QStringLiteral("(なし)"));
        none->setData(frame_command::NoEntry);
        none->setEnabled(false);
    }
    menu->addSeparator();
    for (int command : fixed) {
        if (command != command::Connect) {
            menu->addAction(NewAction(command));
            continue;
        }
        // In this list the connect item says what it asks for.
        QAction* typed = menu->addAction(QStringLiteral("サーバ情報を入力して接続(&C)"));
        typed->setStatusTip(NewAction(command::Connect)->statusTip());
        typed->setEnabled(IsCommandEnabled(command::Connect));
        QObject::connect(typed, &QAction::triggered, this, [this] { OnCommand(command::Connect); });
    }
    UpdateCommandStates();
}

QMenu* CMainFrame::DropDownMenu(int id) {
    for (int i = 0; i < m_toolbarActions.size(); ++i) {
        QAction* action = m_toolbarActions[i];
        const int command = action->data().toInt();
        if (command != id || action->isSeparator())
            continue;
        auto* tool = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action));
        if (!tool || !tool->menu())
            return nullptr;
        FillDropDown(tool->menu(), id);
        return tool->menu();
    }
    return nullptr;
}

// ---- Frame operations ----------------------------------------------------------------------

void CMainFrame::SwapChannelButton(int command, bool enable) {
    if (!enable)
        return;
    QAction* channel = ToolbarAction(kChannelButton);
    const int now = command == command::Join           ? command::EditChannels
                    : command == command::EditChannels ? command::Join
                                                       : 0;
    if (now == 0)
        return;
    SetCommand(channel, now);
    ScheduleStateUpdate();
}

void CMainFrame::SetToolbarVisible(bool show) {
    if (show != m_barShown)
        ToggleBar();
}

void CMainFrame::ToggleBar() {
    m_barShown = !m_barShown;
    m_bar->setVisible(m_barShown);
}

void CMainFrame::PlayStatusAnimation(int phase) { m_animation->Play(phase); }

void CMainFrame::ShowStatusFrame(int phase) { m_animation->ShowFrame(phase); }

void CMainFrame::ShowAwayState(bool away) { m_awayLabel->setVisible(away); }

void CMainFrame::SetDesktopNotices(std::unique_ptr<CDesktopNotices> notices) {
    m_notices = std::move(notices);
    if (m_notices)
        m_notices->SetClickHandler([this](const QString& name) { BringForwardOn(name); });
}

void CMainFrame::NotifyAttention(const std::string& conversation, const std::string& line) {
    if (!m_notices || settings::Get(m_settings, settings::DesktopNotify) == 0)
        return;
    // The user is looking at the window already.
    if (isActiveWindow() && !isMinimized())
        return;
    m_notices->Offer(FromUtf8(conversation), FromUtf8(line).trimmed(),
                     FromUtf8(m_status.network.empty() ? m_status.server : m_status.network));
}

void CMainFrame::BringForwardOn(const QString& conversation) {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    // Through the session, as a pick in the channel box would: it may have closed since.
    if (m_view)
        m_view->ActivateTarget(ToUtf8(conversation));
    FocusMainWindow();
}

void CMainFrame::ApplyWindowSettings() {
    m_docking = settings::Get(m_settings, settings::Docking) != 0;
    SetTopMost(settings::Get(m_settings, settings::TopMost) != 0);
}

void CMainFrame::SetTopMost(bool on) {
    if (on == m_topMost && (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on))
        return;
    m_topMost = on;
    const bool shown = isVisible();
    const QRect place = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flag takes the window down; it comes back where it was, without activating.
    if (shown) {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setGeometry(place);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

// ---- The channel box -----------------------------------------------------------------------

int CMainFrame::EntryIndex(const QString& name) const {
    return m_channelBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

int CMainFrame::AddChannelEntry(const std::string& name, bool marked, bool select) {
    m_channelBox->addItem(marked ? icons::User() : icons::Channel(), FromUtf8(name));
    const int index = m_channelBox->count() - 1;
    m_channelBox->setItemData(index, marked, kPrivateRole);
    if (select) {
        m_channelBox->setCurrentIndex(index);
        UpdateTitle();
    }
    m_channelBox->repaint();
    return index;
}

void CMainFrame::SelectChannelEntry(const std::string& name) {
    const int index = EntryIndex(FromUtf8(name));
    // No such entry: the selection stays as it is.
    if (index >= 0)
        m_channelBox->setCurrentIndex(index);
    m_channelBox->repaint();
    UpdateTitle();
}

void CMainFrame::RemoveChannelEntry(const std::string& name) {
    if (name.empty()) {
        m_channelBox->clear();
    } else {
        const int index = EntryIndex(FromUtf8(name));
        if (index >= 0)
            m_channelBox->removeItem(index);
    }
    UpdateTitle();
    UpdateActivity();
    FocusMainWindow();
}

void CMainFrame::SetChannelEntryMark(const std::string& name, UnreadMark mark) {
    const int index = EntryIndex(FromUtf8(name));
    // Every line on a page behind the current one marks it again: only a new mark shows.
    if (index < 0 || EntryMark(index) == mark)
        return;
    m_channelBox->setItemData(index, int(mark), kMarkRole);
    DecorateEntry(index);
    UpdateTitle();
    UpdateActivity();
}

UnreadMark CMainFrame::ChannelEntryMark(const std::string& name) const {
    const int index = EntryIndex(FromUtf8(name));
    return index < 0 ? UnreadMark::None : EntryMark(index);
}

UnreadMark CMainFrame::EntryMark(int index) const {
    return UnreadMark(m_channelBox->itemData(index, kMarkRole).toInt());
}

void CMainFrame::DecorateEntry(int index) {
    const UnreadMark mark = EntryMark(index);
    m_channelBox->setItemIcon(
        index, MarkedIcon(m_channelBox->itemData(index, kPrivateRole).toBool(), mark));
    QFont font = m_channelBox->font();
    font.setBold(mark != UnreadMark::None);
    m_channelBox->setItemData(index, mark == UnreadMark::None ? QVariant() : QVariant(font),
                              Qt::FontRole);
    m_channelBox->setItemData(
        index, mark == UnreadMark::Attention ? QVariant(MarkColour(mark)) : QVariant(),
        Qt::ForegroundRole);
}

void CMainFrame::UpdateTitle() {
    int calling = 0;
    for (int i = 0; i < m_channelBox->count(); ++i)
        if (EntryMark(i) == UnreadMark::Attention)
            ++calling;
    QStringList parts;
    if (m_channelBox->currentIndex() >= 0)
        parts << m_channelBox->currentText();
    if (!m_status.server.empty())
        parts << FromUtf8(m_status.network.empty() ? m_status.server : m_status.network);
    parts << QStringLiteral("Zephtal");
    const QString title = parts.join(QStringLiteral(" - "));
    setWindowTitle(calling == 0 ? title : QStringLiteral("(%1) %2").arg(calling).arg(title));
}

void CMainFrame::UpdateActivity() {
    std::vector<CActivityList::Entry> entries;
    for (int i = 0; i < m_channelBox->count(); ++i)
        if (const UnreadMark mark = EntryMark(i); mark != UnreadMark::None)
            entries.push_back({i + 1, m_channelBox->itemText(i), mark, MarkColour(mark)});
    m_activity->Show(std::move(entries));
}

void CMainFrame::ShowConnectionStatus(const ConnectionStatus& status) {
    m_status = status;
    const QString server = FromUtf8(status.server);
    const QString where = status.network.empty() ? server : FromUtf8(status.network);
    m_nickLabel->setText(FromUtf8(status.nick));
    m_nickLabel->setVisible(!status.nick.empty());
    m_serverLabel->setText(server.isEmpty()   ? QStringLiteral("未接続")
                           : status.connected ? where
                                              : QStringLiteral("%1に接続中").arg(where));
    m_serverLabel->setToolTip(server);
    m_tlsLabel->setVisible(!server.isEmpty() && status.tls);
    m_lagLabel->setVisible(status.connected && status.lagMs >= 0);
    m_lagLabel->setText(QStringLiteral("ラグ %1秒").arg(double(status.lagMs) / 1000.0, 0, 'f', 2));
    UpdateTitle();
}

void CMainFrame::SelectNth(int index) {
    if (index >= 0 && index < m_channelBox->count())
        OnChannelBoxActivated(index);
}

void CMainFrame::SelectRelative(int step) {
    const int count = m_channelBox->count();
    if (count == 0)
        return;
    const int current = m_channelBox->currentIndex();
    const int from = current < 0 ? (step > 0 ? -1 : 0) : current;
    SelectNth(((from + step) % count + count) % count);
}

void CMainFrame::SelectNextActive() {
    const int count = m_channelBox->count();
    const int current = m_channelBox->currentIndex();
    // Calls for the user first, in the box's order from the one shown on; then any new lines.
    for (UnreadMark wanted : {UnreadMark::Attention, UnreadMark::Lines})
        for (int step = 1; step <= count; ++step) {
            const int index = (current + step + count) % count;
            if (EntryMark(index) == wanted) {
                SelectNth(index);
                return;
            }
        }
}

bool CMainFrame::HasActivity() const {
    for (int i = 0; i < m_channelBox->count(); ++i)
        if (EntryMark(i) != UnreadMark::None)
            return true;
    return false;
}

void CMainFrame::OnChannelBoxActivated(int index) {
    if (index < 0 || !m_view)
        return;
    m_view->ActivateTarget(ToUtf8(m_channelBox->itemText(index)));
    FocusMainWindow();
}

// ---- Panes ---------------------------------------------------------------------------------

void CMainFrame::ToggleUserList() {
    if (!m_view)
        return;
    if (m_view->IsPaneShown() && m_view->PaneListMode() == 1)
        m_view->ShowMemberList(false);
    else
        m_view->ShowMemberList(true);
}

void CMainFrame::ToggleChannelList() {
    if (!m_view)
        return;
    m_view->ShowChannelList(!m_view->IsChannelListShown());
}

// ---- Focus, chevron, closing ---------------------------------------------------------------

void CMainFrame::FocusMainWindow() {
    if (m_view)
        m_view->ReceiveView()->Input()->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::focusInEvent(QFocusEvent*) { FocusMainWindow(); }

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayOutChevron();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Every event in the program passes here (the filter is the application's). Painting and the
    // status animations' frame timers, this window's or another's, change no command; anything
    // else may.
    const bool frames = event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest ||
                        (event->type() == QEvent::Timer && CStatusAnimation::IsFrameTimer(watched));
    m_wake = frames && m_wake != Wake::Other ? Wake::FramesOnly : Wake::Other;
    // A window laid out before it shows gets the band's size in a resize that may come before
    // the band has its children in place: the chevron is placed again as the band shows.
    if (watched == m_toolBand && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        LayOutChevron();
    const QEvent::Type type = event->type();
    // A key a shortcut takes (Alt+1) never arrives as a press; its shortcut override does.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
        type == QEvent::ShortcutOverride) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (widget && widget->window() == this && !key->isAutoRepeat()) {
            const bool alt = key->key() == Qt::Key_Alt;
            if (type == QEvent::ShortcutOverride) {
                if (!alt)
                    m_altAlone = false;
            } else if (type == QEvent::KeyPress) {
                m_altAlone = alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
            } else if (alt && std::exchange(m_altAlone, false) &&
                       !QApplication::activePopupWidget()) {
                ShowMenuForKeys();
            }
        }
    } else if (type == QEvent::WindowDeactivate && watched == this) {
        // Alt+Tab and the like: the release may come to another window, or never.
        m_altAlone = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::LayOutChevron() {
    const int bandWidth = m_toolBand->width();
    const bool cut = bandWidth < m_toolBar->width();
    m_chevron->setVisible(cut);
    if (cut) {
        const int w = 16;
        m_chevron->setGeometry(bandWidth - w, 0, w, m_toolBand->height());
        m_chevron->raise();
    }
}

QWidget* CMainFrame::ShowChevronPopup() {
    const int visible = m_toolBand->width() - (m_chevron->isVisible() ? m_chevron->width() : 0);
    QList<QAction*> hidden;
    for (QAction* action : m_toolbarActions) {
        if (action->isSeparator())
            continue;
        const QWidget* tool = m_toolBar->widgetForAction(action);
        if (tool && tool->geometry().right() >= visible)
            hidden.append(action);
    }
    if (hidden.isEmpty())
        return nullptr;
    delete m_chevronPopup;
    m_chevronPopup = new QWidget(this, Qt::Popup);
    auto* grid = new QGridLayout(m_chevronPopup);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(0);
    const int perRow = hidden.size() <= 4 ? int(hidden.size()) : 4;
    for (int i = 0; i < hidden.size(); ++i) {
        auto* tool = new QToolButton(m_chevronPopup);
        tool->setDefaultAction(hidden[i]);
        tool->setAutoRaise(true);
        tool->setIconSize(QSize(18, 18));
        tool->setFixedSize(kButtonSize);
        if (auto* original = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(hidden[i]));
            original && original->menu()) {
            tool->setMenu(original->menu());
            tool->setPopupMode(QToolButton::MenuButtonPopup);
            tool->setFixedSize(kButtonSize.width() + 12, kButtonSize.height());
        }
        QObject::connect(tool, &QToolButton::triggered, m_chevronPopup, &QWidget::hide);
        grid->addWidget(tool, i / perRow, i % perRow);
    }
    m_chevronPopup->adjustSize();
    QPoint at = m_chevron->mapToGlobal(QPoint(0, m_chevron->height()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        at.setX(std::min(at.x(), area.right() - m_chevronPopup->width()));
        at.setY(std::min(at.y(), area.bottom() - m_chevronPopup->height()));
    }
    m_chevronPopup->move(at);
    m_chevronPopup->show();
    return m_chevronPopup;
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
    m_windowMenu->popup(event->globalPos());
    event->accept();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!(windowState() & kNotNormal))
        m_normalFrameOffset = geometry().topLeft() - pos();
    if (!m_docking || m_docked || !isVisible())
        return;
    // One rule for the whole program: its counter carries over between drags.
    static CDockingRule rule;
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QPoint cursor = QCursor::pos();
    const QRect outer = frameGeometry();
    const QRect wanted = ToQRect(rule.Apply(ToDockRect(outer), {cursor.x(), cursor.y()},
                                            ToDockRect(screen->availableGeometry())));
    if (wanted.topLeft() != outer.topLeft()) {
        m_docked = true;
        move(wanted.topLeft());
        m_docked = false;
    }
}

void CMainFrame::SaveSettings() {
    // Maximised or not, the restored place: its inside, moved by the frame's offset in the
    // normal state, which is the frame the restored window will have.
    const QRect inside = normalGeometry().isValid() ? normalGeometry() : geometry();
    const bool normal = !(windowState() & kNotNormal);
    const QPoint decoration =
        normal || !m_normalFrameOffset ? geometry().topLeft() - pos() : *m_normalFrameOffset;
    const QRect place(inside.topLeft() - decoration, inside.size());
    settings::Set(m_settings, settings::FrameLeft, place.left());
    settings::Set(m_settings, settings::FrameTop, place.top());
    settings::Set(m_settings, settings::FrameRight, place.left() + place.width());
    settings::Set(m_settings, settings::FrameBottom, place.top() + place.height());
    settings::Set(m_settings, settings::ChannelComboWidth, m_bands->sizes().value(0));
    settings::Set(m_settings, settings::TopMost, m_topMost ? 1 : 0);
    if (m_view)
        m_view->SaveLayout();
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        m_animation->FollowWindowState();
    QMainWindow::changeEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    SaveSettings();
    event->accept();
    if (m_closed)
        m_closed();
}
