// The program's one window: the bar across the top (the channel box, the toolbar and the status
// animation as three bands), the chat view as its client area, the status bar, and a main menu
// that stays hidden until asked for. Every menu, toolbar and context-menu command is routed here
// by its identifier: the window's own are handled here, the rest go to the session.
#pragma once

#include "session/DisplayOperations.h"
#include "views/ChatFrame.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ISessionOperations;
class CActivityList;
class CChatView;
class CHelpWindow;
class CDesktopNotices;
class CDockingRule;
class CSettingsStore;
class CStatusAnimation;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace frame_command {
inline constexpr int NoEntry = 109; // the disabled "(なし)" of an empty drop-down list
inline constexpr int ChannelBox = 106;
inline constexpr int Menu = 32778;
inline constexpr int TopMost = 32780;
inline constexpr int UserList = 32781;
inline constexpr int ChannelList = 32797;
inline constexpr int StatusBar = 59393;
inline constexpr int Toolbar = 59396;
inline constexpr int Copy = 57634;
inline constexpr int Paste = 57637;
inline constexpr int Exit = 57665;
inline constexpr int Help = 57670;
inline constexpr int NextActive = 32810; // Alt+A: the next conversation with waiting lines
inline constexpr int NewWindow = 32811;  // Ctrl+N: another window, another connection
} // namespace frame_command

class CMainFrame : public QMainWindow, public IFrameOperations, public IChatFrame {
public:
    explicit CMainFrame(CSettingsStore& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // A stored place (outer corner, inside size) made to fit the screen's free area: no larger
    // than it, and moved into it, so a first window or one from a larger screen is whole.
    static QRect FitToScreen(QRect place, const QRect& available);

    // The client area; the window owns it from here on.
    void SetChatView(CChatView* view);
    void SetDocument(ISessionOperations* doc) { m_doc = doc; }
    // What the application does for "新しいウィンドウ" and the program's end, and what it hears
    // once this window has closed. Without them the exit command only closes this window.
    void SetWindowHandlers(std::function<void()> newWindow, std::function<void()> exitProgram,
                           std::function<void()> closed) {
        m_newWindow = std::move(newWindow);
        m_exitProgram = std::move(exitProgram);
        m_closed = std::move(closed);
    }

    // ---- For the session
    void SwapChannelButton(int command, bool enable) override;
    void SetToolbarVisible(bool show) override;
    void PlayStatusAnimation(int phase) override;
    void ShowStatusFrame(int phase) override;
    void ApplyWindowSettings() override;
    void ShowAwayState(bool away) override;
    // Shown as a desktop notice while the window is not the active one and the switch is on.
    void NotifyAttention(const std::string& conversation, const std::string& line) override;
    // Nick, server or network, TLS and lag into the status bar; the network into the title.
    void ShowConnectionStatus(const ConnectionStatus& status) override;

    // Where notices go; none until set. A click on one brings the window forward on its
    // conversation.
    void SetDesktopNotices(std::unique_ptr<CDesktopNotices> notices);
    CDesktopNotices* DesktopNotices() const { return m_notices.get(); }

    // ---- For the chat view
    int AddChannelEntry(const std::string& name, bool marked, bool select) override;
    void SelectChannelEntry(const std::string& name) override;
    void RemoveChannelEntry(const std::string& name) override;
    void SetChannelEntryMark(const std::string& name, UnreadMark mark) override;
    // The mark an entry carries (None for no such entry).
    UnreadMark ChannelEntryMark(const std::string& name) const;
    void FocusMainWindow() override;
    // A pane's menu was filled by the enable rules when it opened; the state may have moved on
    // since (a part, a lost operator status), so the rule is asked again.
    void RouteCommand(int id) override {
        if (IsCommandEnabled(id))
            OnCommand(id);
    }

    // ---- Commands
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const override;
    bool IsCommandChecked(int id) const;
    // Enable states and check marks of the toolbar and menus, as the session now sees them.
    // While the program wakes often, the commands' states follow at most this often.
    static constexpr qint64 kStatesUpdateMs = 50;
    void UpdateCommandStates();
    // How many times that has run, for tests of what an idle window does.
    int CommandStateUpdates() const { return m_commandStateUpdates; }
    // The drop-down list of a toolbar button, built now.
    QMenu* DropDownMenu(int command);
    // The rectangle, band width and top-most state into the settings (at close).
    void SaveSettings();

    // ---- What tests and the application look at
    QComboBox* ChannelBox() const { return m_channelBox; }
    QToolBar* ToolBar() const { return m_toolBar; }
    QWidget* Bar() const { return m_bar; }
    QSplitter* Bands() const { return m_bands; }
    CStatusAnimation* Animation() const { return m_animation; }
    // The status bar's away mark, shown only while the server has us away.
    QLabel* AwayLabel() const { return m_awayLabel; }
    // The link as the status bar shows it: nick, server or network, "TLS", lag.
    QLabel* NickLabel() const { return m_nickLabel; }
    QLabel* ServerLabel() const { return m_serverLabel; }
    QLabel* TlsLabel() const { return m_tlsLabel; }
    QLabel* LagLabel() const { return m_lagLabel; }
    CActivityList* ActivityList() const { return m_activity; }
    // Null until F1 first opened it.
    CHelpWindow* HelpWindow() const { return m_help; }
    // The window's keys as the help lists them: (keys, what they do).
    static std::vector<std::pair<QString, QString>> KeyHelp();
    // Built once the window has been painted, or at the first call before that.
    QMenuBar* MainMenu();
    QMenu* WindowMenu() const { return m_windowMenu; }
    QAction* ToolbarAction(int index) const;
    int ChannelButtonCommand() const;
    bool IsMenuShown() const { return m_menuShown; }
    bool IsBarShown() const { return m_barShown; }
    bool IsTopMost() const { return m_topMost; }
    bool IsDocking() const { return m_docking; }
    CChatView* ChatView() const { return m_view; }
    // The chevron's pop-up with the buttons the band cannot show, or null when none is hidden.
    QWidget* ShowChevronPopup();
    QToolButton* Chevron() const { return m_chevron; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A command's row: its texts and, for the window's own, what it does and shows.
    struct CommandRow;
    // A key's row: what it is, what it does, and the command or handler it runs here.
    struct KeyRow;
    static const KeyRow kKeys[];
    void BindKeys();
    static const CommandRow kCommands[];
    static const CommandRow* FindCommand(int id);
    // Gives the action the command and its texts.
    static void SetCommand(QAction* action, int id);

    // An action that routes its command; NewAction keeps one per command, shared by the menus
    // and the toolbar.
    QAction* MakeAction(int id);
    QAction* NewAction(int id);
    // The hidden menu bar, on first need: its construction asks the session bus for a global
    // menu, and its menus are only seen on request.
    void EnsureMenus();
    void BuildMenus();
    void BuildBar();
    void BuildWindowMenu();
    void FillDropDown(QMenu* menu, int command);
    void SetTopMost(bool on);
    void ToggleBar();
    void ToggleUserList();
    void ToggleChannelList();
    void ToggleMenu();
    void ToggleTopMost();
    void ToggleStatusBar();
    void CopySelection();
    void PasteIntoInput();
    void Exit();
    void NewWindow();
    bool CanCopy() const;
    bool IsUserListShown() const;
    bool IsChannelListShown() const;
    bool IsStatusBarChecked() const;
    void OnChannelBoxActivated(int index);
    // Conversations by keyboard, through the session as the channel box picks them.
    void SelectRelative(int step);
    void SelectNth(int index);
    void SelectNextActive();
    bool HasActivity() const;
    // F10 or a lone Alt: the menu bar, shown if hidden, opens its first menu for the keyboard;
    // it hides again once no menu of it is open.
    void ShowMenuForKeys(int = 0);
    void AfterMenuClosed();
    void ShowHelp();
    void UpdateActivity();
    // The first channel-box entry of exactly this text, or -1.
    int EntryIndex(const QString& name) const;
    UnreadMark EntryMark(int index) const;
    // The entry's icon and text as its mark and kind say.
    void DecorateEntry(int index);
    // "Zephtal", with the number of conversations whose lines call for the user before it.
    void UpdateTitle();
    void BringForwardOn(const QString& conversation);
    void LayOutChevron();
    void ScheduleStateUpdate();

    CSettingsStore& m_settings;
    ISessionOperations* m_doc = nullptr;
    CChatView* m_view = nullptr;
    QMap<int, QAction*> m_actions; // one per command, shared by menus and toolbar
    QList<QAction*> m_toolbarActions;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_actionMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QWidget* m_bar = nullptr;
    QSplitter* m_bands = nullptr;
    QComboBox* m_channelBox = nullptr;
    QWidget* m_toolBand = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolButton* m_chevron = nullptr;
    QWidget* m_chevronPopup = nullptr;
    CStatusAnimation* m_animation = nullptr;
    QLabel* m_awayLabel = nullptr;
    QLabel* m_nickLabel = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLabel* m_tlsLabel = nullptr;
    QLabel* m_lagLabel = nullptr;
    CActivityList* m_activity = nullptr;
    CHelpWindow* m_help = nullptr;
    ConnectionStatus m_status;
    bool m_menuForKeys = false; // shown by F10 or Alt, not by the user's switch
    bool m_altAlone = false;    // Alt is down and no other key came with it
    std::unique_ptr<CDesktopNotices> m_notices;
    std::function<void()> m_newWindow;
    std::function<void()> m_exitProgram;
    std::function<void()> m_closed;
    QWidget* m_client = nullptr;
    bool m_menuShown = false;
    bool m_barShown = true;
    bool m_topMost = false;
    bool m_docking = false;
    bool m_docked = false; // a move the docking rule made itself
    // From the outer corner to the inside, as last seen in the normal state. A maximised window's
    // frame may be thinner or gone, so it cannot place the restored window.
    std::optional<QPoint> m_normalFrameOffset;
    bool m_updatePending = false;
    // The last update of the commands' states, and the one a busy spell put off.
    QElapsedTimer m_statesUpdated;
    QTimer m_putOffUpdate;
    // What reached the program since it last waited: nothing it was told of, only the status
    // animation's frames and paintings, or anything else.
    enum class Wake { Nothing, FramesOnly, Other };
    Wake m_wake = Wake::Other;
    int m_commandStateUpdates = 0;
    bool m_shownBefore = false;
};
