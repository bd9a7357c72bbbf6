#include "views/ChatView.h"

#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "views/ChannelListWindow.h"
#include "views/ChatFrame.h"
#include "views/ConsoleView.h"
#include "views/DisplayFont.h"
#include "views/ReceiveView.h"
#include "views/TranscriptCtrl.h"
#include "views/UserView.h"

#include <QEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Only this exact spelling is the console; "console" in any other case is a conversation name.
constexpr char kConsoleTarget[] = "Console";

// A narrow window takes its width from the side pane before the page: the page and its input
// line keep room for a line of text, the pane for a short nickname.
constexpr int kPageMinWidth = 240;
constexpr int kPaneMinWidth = 64;
// A shortened window takes its height from the console before the page: the page keeps this
// many rows while the console has more than its least height.
constexpr int kPageRoomRows = 8;
constexpr int kPageLeastRows = 2;
constexpr int kConsoleLeastRows = 1;

// The first pane keeps its size as the window is resized; the second takes the rest.
void PlaceFirstPane(QSplitter* splitter, int size) {
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The second size only has to be positive: the stretching pane gets whatever is left.
    splitter->setSizes({size, 1});
}

} // namespace

CChatView::CChatView(CSettingsStore& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_outer(new QSplitter(Qt::Horizontal, this)),
      m_users(new CUserView(m_outer)), m_inner(new QSplitter(Qt::Vertical, m_outer)) {
    // Children take their splitter's places in the order they are made.
    const zephtal::DisplayFont font = zephtal::ReadDisplayFont(settings);
    m_console = new CConsoleView(font, m_inner);
    m_receive = new CReceiveView(font, m_inner);
    m_inner->setFrameShape(QFrame::StyledPanel);
    m_inner->setMinimumWidth(kPageMinWidth);
    m_users->setMinimumWidth(kPaneMinWidth);
    m_outer->setChildrenCollapsible(false);
    m_inner->setChildrenCollapsible(false);
    SetLeastHeights();
    m_inner->installEventFilter(this);
    // A drag of the handle is the user's choice of height, squeezed or not.
    QObject::connect(m_inner, &QSplitter::splitterMoved, this,
                     [this] { m_consoleSqueezed = false; });

    PlaceFirstPane(m_outer, settings::Get(settings, settings::UserViewWidth));
    m_consoleChosen = settings::Get(settings, settings::ConsoleViewHeight);
    PlaceFirstPane(m_inner, m_consoleChosen);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outer);

    m_receive->SetSubmitHandler([this](const std::string& text) { SubmitInput(text); });
    m_receive->SetCompleter(
        [this] { return m_doc ? m_doc->CompletionCandidates() : std::vector<std::string>(); });
    m_users->SetCommandHandler([this](int id) { OnPaneCommand(id); });
    m_users->SetEnableRule([this](int id) { return m_frame && m_frame->IsCommandEnabled(id); });
    m_users->SetTabHandler([this] { m_receive->setFocus(Qt::TabFocusReason); });
    m_users->SetListMode(CUserView::kMemberMode);
    // The receive view hands the focus on to its input line.
    setFocusProxy(m_receive);
}

CChatView::~CChatView() {
    if (!m_layoutSaved)
        SaveLayout();
}

void CChatView::showEvent(QShowEvent* event) {
    m_laidOut = true;
    QWidget::showEvent(event);
}

void CChatView::SaveLayout() {
    m_layoutSaved = true;
    // Never shown: the splitters never had real sizes, and the stored ones still hold.
    if (!m_laidOut)
        return;
    // A hidden pane has no width of its own; the one it had before is kept for next time.
    if (m_paneShown)
        settings::Set(m_settings, settings::UserViewWidth, m_outer->sizes().value(0));
    settings::Set(m_settings, settings::ConsoleViewHeight,
                  m_consoleSqueezed ? m_consoleChosen : m_inner->sizes().value(0));
}

bool CChatView::eventFilter(QObject* watched, QEvent* event) {
    // Before the splitter's own handling, which then finds the sizes fitting its new height.
    if (watched == m_inner && event->type() == QEvent::Resize)
        FitConsole();
    return QWidget::eventFilter(watched, event);
}

void CChatView::SetLeastHeights() {
    m_console->setMinimumHeight(m_console->HeightForRows(kConsoleLeastRows));
    m_receive->setMinimumHeight(m_receive->HeightForRows(kPageLeastRows));
}

void CChatView::FitConsole() {
    const QList<int> sizes = m_inner->sizes();
    if (sizes.size() != 2)
        return;
    // Until the view has been shown the sizes are the splitter's guesses, not the user's.
    if (!m_consoleSqueezed && m_laidOut)
        m_consoleChosen = sizes[0];
    const int available = m_inner->contentsRect().height() - m_inner->handleWidth();
    const int least = m_console->minimumHeight();
    const int console = std::max(
        least, std::min(m_consoleChosen, available - m_receive->HeightForRows(kPageRoomRows)));
    m_consoleSqueezed = console < m_consoleChosen;
    m_inner->setSizes({console, std::max(0, available - console)});
}

// ---- What the user does -------------------------------------------------------------------

void CChatView::SubmitInput(const std::string& text) {
    if (m_doc)
        m_doc->ExecuteInput(text);
}

void CChatView::ActivateTarget(const std::string& name) {
    if (m_doc)
        m_doc->SelectConversation(name);
}

void CChatView::OnPaneCommand(int id) {
    switch (id) {
    case CUserView::kCloseCommand:
        SetPaneMode(0);
        break;
    default:
        if (m_frame)
            m_frame->RouteCommand(id);
        break;
    }
}

void CChatView::FocusMainWindow() {
    if (m_frame)
        m_frame->FocusMainWindow();
}

// The console's selection is copied while the console has the focus, or while it holds the only
// selection: a console line hands the focus back to the input line, and the user who selected
// there still means that text.
CTranscriptCtrl* CChatView::ConsoleToCopy() const {
    CTranscriptCtrl* console = m_console->Transcript();
    if (!console->HasSelection())
        return nullptr;
    if (window()->focusWidget() == console || !m_receive->CanCopy())
        return console;
    return nullptr;
}

void CChatView::Copy() {
    if (CTranscriptCtrl* console = ConsoleToCopy())
        console->Copy();
    else
        m_receive->Copy();
}

bool CChatView::CanCopy() const { return ConsoleToCopy() || m_receive->CanCopy(); }
void CChatView::Paste() { m_receive->Paste(); }

// ---- The side pane ------------------------------------------------------------------------

int CChatView::PaneListMode() const { return m_paneShown ? m_users->ListMode() : 0; }

void CChatView::SetPaneMode(int mode) {
    if (mode != 0) {
        if (!m_paneShown)
            m_users->show(); // the splitter gives the column its former width back
        m_paneShown = true;
        m_users->RemoveMember("");
        m_users->SetListMode(mode);
        if (mode == CUserView::kMemberMode && m_doc)
            m_doc->RefreshUserList();
    } else {
        if (m_paneShown) {
            m_users->RemoveMember("");
            m_users->hide();
        }
        m_paneShown = false;
    }
    FocusMainWindow();
}

void CChatView::ShowMemberList(bool show) { SetPaneMode(show ? CUserView::kMemberMode : 0); }

CChannelListWindow* CChatView::ChannelListWindow() {
    if (!m_channelList) {
        // A child of the view: a window of its own that goes with the main window.
        m_channelList = new CChannelListWindow(this);
        m_channelList->SetJoinHandler([this](const std::string& name) { JoinListedChannel(name); });
        m_channelList->SetRefreshHandler([this] {
            if (m_doc)
                m_doc->RequestChannelList();
        });
    }
    return m_channelList;
}

bool CChatView::IsChannelListShown() const { return m_channelList && m_channelList->isVisible(); }

void CChatView::ShowChannelList(bool show) {
    if (show) {
        CChannelListWindow* window = ChannelListWindow();
        window->show();
        window->raise();
        window->activateWindow();
    } else if (m_channelList) {
        m_channelList->hide();
    }
}

// The session's own join path, which reads the channel from SelectedChannel(); a channel
// already joined is brought forward instead.
void CChatView::JoinListedChannel(const std::string& name) {
    if (!m_doc)
        return;
    if (m_doc->IsCommandEnabled(command::JoinSelected))
        m_doc->ExecuteCommand(command::JoinSelected);
    else
        m_doc->SelectConversation(name);
}

void CChatView::RefillMembers() {
    m_users->RemoveMember("");
    if (m_doc)
        m_doc->RefreshUserList();
}

// Member changes while the pane is hidden are dropped: showing it again refills the list.
void CChatView::AddMemberItem(const std::string& nick, bool isOperator) {
    if (m_paneShown)
        m_users->AddMember(nick, isOperator);
}

void CChatView::RemoveMemberItem(const std::string& /*channel*/, const std::string& nick) {
    if (m_paneShown)
        m_users->RemoveMember(nick);
}

void CChatView::RenameMemberItem(const std::string& oldNick, const std::string& newNick) {
    if (m_paneShown)
        m_users->RenameMember(oldNick, newNick);
}

void CChatView::SetMemberItemOperator(const std::string& nick, bool isOperator) {
    if (m_paneShown)
        m_users->SetMemberOperator(nick, isOperator);
}

void CChatView::SetMemberItemVoice(const std::string& nick, bool isVoiced) {
    if (m_paneShown)
        m_users->SetMemberVoice(nick, isVoiced);
}

void CChatView::BeginChannelList() {
    ChannelListWindow()->Begin();
    if (!m_channelList->isVisible())
        ShowChannelList(true);
}

void CChatView::AddChannelItem(const std::string& channel, int userCount,
                               const std::string& topic) {
    ChannelListWindow()->Add(channel, userCount, topic);
}

void CChatView::EndChannelList(int listed, int dropped) {
    ChannelListWindow()->End(listed, dropped);
}

std::string CChatView::SelectedMember() {
    return m_paneShown ? m_users->SelectedMember() : std::string();
}

std::string CChatView::SelectedChannel() {
    return IsChannelListShown() ? m_channelList->SelectedChannel() : std::string();
}

// ---- Lines and pages ----------------------------------------------------------------------

void CChatView::AddConsoleLine(const std::string& text, bool emphasis, const std::string& stamp) {
    m_console->AddLine(text, emphasis, stamp);
    FocusMainWindow();
}

void CChatView::AddTargetLine(const std::string& target, const std::string& text, bool emphasis,
                              const std::string& stamp) {
    if (target == kConsoleTarget)
        m_console->AddLine(text, false, stamp);
    else
        m_receive->AddLine(target, text, emphasis, stamp);
}

void CChatView::OpenTargetView(const std::string& name, bool isPrivate) {
    if (m_paneShown)
        RefillMembers();
    m_receive->OpenTarget(name);
    AfterOpen(name, isPrivate);
}

void CChatView::OpenTargetViewWithHistory(const std::string& name, const std::string& history,
                                          bool isPrivate) {
    if (m_paneShown)
        RefillMembers();
    m_receive->OpenTargetWithHistory(name, history);
    AfterOpen(name, isPrivate);
}

void CChatView::OpenTargetViewBehind(const std::string& name, const std::string& history,
                                     bool isPrivate) {
    m_receive->OpenTargetBehind(name, history);
    if (m_frame)
        m_frame->AddChannelEntry(name, isPrivate, false);
}

void CChatView::AfterOpen(const std::string& name, bool isPrivate) {
    if (m_frame)
        m_frame->AddChannelEntry(name, isPrivate, true);
    if (!m_paneShown)
        ShowMemberList(true);
}

void CChatView::ShowTargetView(const std::string& name) {
    m_receive->ShowTarget(name);
    if (m_frame)
        m_frame->SelectChannelEntry(name);
    if (!m_paneShown)
        ShowMemberList(true);
    RefillMembers();
}

void CChatView::ClearPage(const std::string& name) {
    CTranscriptCtrl* page =
        name == kConsoleTarget ? m_console->Transcript() : m_receive->Transcript(name);
    if (page)
        page->Clear();
}

void CChatView::SetUnreadMark(const std::string& name, UnreadMark mark) {
    if (m_frame)
        m_frame->SetChannelEntryMark(name, mark);
}

void CChatView::CloseTargetView(const std::string& name) {
    if (m_paneShown)
        m_users->RemoveMember("");
    m_receive->CloseTarget(name);
    m_receive->SetCaption("");
    if (m_frame)
        m_frame->RemoveChannelEntry(name);
    // Closing any conversation hides the pane; the session shows it again with the next page.
    if (m_paneShown)
        ShowMemberList(false);
}

void CChatView::SetCaption(const std::string& text) { m_receive->SetCaption(text); }

void CChatView::SetDisplayFont(const std::string& face, int style, int pointSize) {
    m_receive->SetDisplayFont(face, style, pointSize);
    m_console->SetDisplayFont(face, style, pointSize);
    SetLeastHeights();
}

std::string CChatView::TakeInputText() { return m_receive->TakeInputText(); }
