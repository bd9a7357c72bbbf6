// The left-hand pane of the chat window: the members of the channel shown (with an operator
// or voice mark) or the server's channel list (name, user count, topic), under a caption strip with
// a close button and, for the channel list, a refresh button. Commands the user raises here, from
// the buttons and the context menus, go to one handler as command identifiers.
//
// Texts in and out are UTF-8, as the session holds them.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class CCaptionStrip;
class CFlatButton;
class CSortedListModel;
class QMenu;
class QTreeView;

class CUserView : public QWidget {
public:
    static constexpr int kMemberMode = 1;
    static constexpr int kChannelMode = 2;
    static constexpr int kCloseCommand = 107;
    static constexpr int kRefreshCommand = 110;

    explicit CUserView(QWidget* parent = nullptr);
    ~CUserView() override;

    void SetCommandHandler(std::function<void(int)> handler) { m_commands = std::move(handler); }
    // Tells whether a context-menu command may run now; asked each time a menu opens. Without
    // it every command is offered.
    void SetEnableRule(std::function<bool(int)> rule) { m_isEnabled = std::move(rule); }
    // Tab in either list goes here (the chat view moves the focus to the input line).
    void SetTabHandler(std::function<void()> handler) { m_tab = std::move(handler); }

    void SetListMode(int mode);
    int ListMode() const { return m_mode; }

    int FindMember(const std::string& nick) const;
    bool AddMember(const std::string& nick, bool isOperator);
    // An empty nick removes every member.
    void RemoveMember(const std::string& nick);
    void RenameMember(const std::string& oldNick, const std::string& newNick);
    void SetMemberOperator(const std::string& nick, bool isOperator);
    void SetMemberVoice(const std::string& nick, bool isVoiced);
    std::string SelectedMember() const;

    void AddChannel(const std::string& name, int userCount, const std::string& topic);
    void ClearChannels();
    std::string SelectedChannel() const;

    int MemberCount() const;
    std::string MemberText(int row) const;
    bool IsMemberOperator(int row) const;
    bool IsMemberVoiced(int row) const;
    // Channels that arrived this turn are counted and placed first.
    int ChannelCount() const;
    std::string ChannelText(int row) const;

    QTreeView* MemberList() const { return m_memberList; }
    QTreeView* ChannelList() const { return m_channelList; }
    CCaptionStrip* Caption() const { return m_caption; }
    CFlatButton* CloseButton() const { return m_close; }
    CFlatButton* RefreshButton() const { return m_refresh; }
    // The context menu now open, or null.
    QMenu* ActiveMenu() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView* MakeList(CSortedListModel* model, QMenu* menu);
    QMenu* NewContextMenu(const QString& title);
    QMenu* MakeUserMenu();
    QMenu* MakeChannelMenu();
    void AddCommands(QMenu* menu, std::initializer_list<std::pair<QString, int>> items);
    void ShowContextMenu(QTreeView* list, QMenu* menu, const QPoint& at);
    void ApplyEnableRule(QMenu* menu);
    static std::string SelectedText(const QTreeView* list, const CSortedListModel* model);
    void Raise(int command);
    void Refresh();
    void SetMemberMark(const std::string& nick, int mark, bool on);
    void RememberTopChannel();
    void RestoreTopChannel();

    CCaptionStrip* m_caption;
    CFlatButton* m_close;
    CFlatButton* m_refresh;
    CSortedListModel* m_members;
    CSortedListModel* m_channels;
    QTreeView* m_memberList;
    QTreeView* m_channelList;
    QPointer<QMenu> m_activeMenu;
    QPersistentModelIndex m_topChannel;
    int m_mode = 0;
    std::function<void(int)> m_commands;
    std::function<bool(int)> m_isEnabled;
    std::function<void()> m_tab;
};
