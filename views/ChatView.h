// The client area of the main window and the one place through which the session reaches the
// views: the member or channel list on the left, the console above the conversation pages on the
// right. It keeps the side pane's visibility, and the pane sizes across runs.
//
// Texts cross in UTF-8, as the session holds them.
#pragma once

#include "session/DisplayOperations.h"

#include <QWidget>

#include <string>

class ISessionOperations;
class CChannelListWindow;
class CConsoleView;
class CReceiveView;
class CSettingsStore;
class CTranscriptCtrl;
class CUserView;
class IChatFrame;
class QSplitter;

class CChatView : public QWidget, public IViewOperations {
public:
    explicit CChatView(CSettingsStore& settings, QWidget* parent = nullptr);
    ~CChatView() override;
    CChatView(const CChatView&) = delete;
    CChatView& operator=(const CChatView&) = delete;

    // Wired after construction; the view works (showing what it is given) without either.
    void SetDocument(ISessionOperations* doc) { m_doc = doc; }
    void SetFrame(IChatFrame* frame) { m_frame = frame; }

    // A line typed into the input line.
    void SubmitInput(const std::string& text);
    // A conversation picked in the frame's channel box.
    void ActivateTarget(const std::string& name);

    bool IsPaneShown() const { return m_paneShown; }
    // The side pane's list mode while it is shown (1 members), 0 while hidden.
    int PaneListMode() const;
    bool IsChannelListShown() const;

    // Stores the pane sizes; the frame calls it before the window goes, the destructor otherwise.
    void SaveLayout();

    // The frame's Copy acts on the console or the page shown, Paste on the input line.
    void Copy();
    bool CanCopy() const;
    void Paste();

    CReceiveView* ReceiveView() const { return m_receive; }
    CConsoleView* ConsoleView() const { return m_console; }
    CUserView* UserView() const { return m_users; }
    // The server's channel list, a window of its own; made when first needed.
    CChannelListWindow* ChannelListWindow();
    QSplitter* OuterSplitter() const { return m_outer; }
    QSplitter* InnerSplitter() const { return m_inner; }

    // ---- IViewOperations
    void AddConsoleLine(const std::string& text, bool emphasis, const std::string& stamp) override;
    void AddTargetLine(const std::string& target, const std::string& text, bool emphasis,
                       const std::string& stamp) override;
    void OpenTargetView(const std::string& name, bool isPrivate) override;
    void OpenTargetViewWithHistory(const std::string& name, const std::string& history,
                                   bool isPrivate) override;
    void OpenTargetViewBehind(const std::string& name, const std::string& history,
                              bool isPrivate) override;
    void ShowTargetView(const std::string& name) override;
    void ClearPage(const std::string& name) override;
    void SetUnreadMark(const std::string& name, UnreadMark mark) override;
    void CloseTargetView(const std::string& name) override;
    void ShowMemberList(bool show) override;
    void ShowChannelList(bool show) override;
    void AddMemberItem(const std::string& nick, bool isOperator) override;
    void RemoveMemberItem(const std::string& channel, const std::string& nick) override;
    void RenameMemberItem(const std::string& oldNick, const std::string& newNick) override;
    void SetMemberItemOperator(const std::string& nick, bool isOperator) override;
    void SetMemberItemVoice(const std::string& nick, bool isVoiced) override;
    void BeginChannelList() override;
    void AddChannelItem(const std::string& channel, int userCount,
                        const std::string& topic) override;
    void EndChannelList(int listed, int dropped) override;
    void SetCaption(const std::string& text) override;
    void SetDisplayFont(const std::string& face, int style, int pointSize) override;
    std::string SelectedMember() override;
    std::string SelectedChannel() override;
    std::string TakeInputText() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // 1 shows the side pane with the member list (filled by the session), 2 with the channel
    // list; 0 hides it.
    void SetPaneMode(int mode);
    // Empties the member list and has the session fill it again for the current conversation.
    void RefillMembers();
    void AfterOpen(const std::string& name, bool isPrivate);
    void OnPaneCommand(int id);
    void JoinListedChannel(const std::string& name);
    void FocusMainWindow();
    CTranscriptCtrl* ConsoleToCopy() const;
    // The least heights of the console and the page for the display font.
    void SetLeastHeights();
    // The console at the height the user chose, less what the page needs to keep its room.
    void FitConsole();

    CSettingsStore& m_settings;
    ISessionOperations* m_doc = nullptr;
    IChatFrame* m_frame = nullptr;
    QSplitter* m_outer;
    CUserView* m_users;
    QSplitter* m_inner;
    CConsoleView* m_console = nullptr;
    CReceiveView* m_receive = nullptr;
    CChannelListWindow* m_channelList = nullptr;
    bool m_paneShown = true;
    // Until the splitters have been laid out once their sizes mean nothing.
    bool m_laidOut = false;
    bool m_layoutSaved = false;
    // The console's height as the user left it, and whether the window squeezes it now.
    int m_consoleChosen = 0;
    bool m_consoleSqueezed = false;
};
