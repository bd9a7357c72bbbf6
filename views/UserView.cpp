/*
 * Shows one of two lists in the same pane: a channel's members or the server's channel list, each
 * a tree view over its own sorted model, switched by SetListMode and laid over each other by
 * resizeEvent below a caption strip with close and refresh buttons. Each list gets one context
 * menu built at construction; showing it selects the row clicked, enables its commands through the
 * enable rule and, once picked, passes the command number to the command handler. A member's
 * operator and voice marks live as bits in its row's icon index. Channel rows are queued as they
 * arrive and joined into the model when read, and a user who has scrolled the list keeps the same
 * row at its top while more arrive.
 */
#include "views/UserView.h"

#include "platform/Utf8.h"
#include "session/SessionOperations.h"
#include "views/CaptionStrip.h"
#include "views/FlatButton.h"
#include "views/Icons.h"
#include "views/SortedListModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <iterator>

namespace {

// A member's icon index holds its marks as bits; the operator's icon outranks the voice icon.
enum MemberMark { OperatorMark = 1, VoiceMark = 2 };

// Buttons sit against the right edge: the close button 18 pixels in, the refresh button 36.
constexpr int kButtonTop = 2;
constexpr int kButtonStep = 18; // one button's width and the gap to the next
constexpr int kCaptionGap = 2;

// Widths in pixels of the name, member count and topic columns, in that order.
constexpr int kChannelColumnWidths[] = {100, 65, 150};

// The selection keeps its full colour while the focus is elsewhere: the user picks a member here
// and then acts on it from the input line or the menus.
void KeepSelectionVisible(QWidget* list) {
    // Copies the active highlight colours over the inactive ones, so the list looks the same with
    // or without focus.
    QPalette palette = list->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    list->setPalette(palette);
}

} // namespace

// The member model has one untitled column, and its four icons are indexed by the mark bits: 0
// none, 1 operator, 2 voice, 3 both, which shows the operator icon again.
CUserView::CUserView(QWidget* parent)
    : QWidget(parent), m_caption(new CCaptionStrip(this)),
      m_close(new CFlatButton(zephtal::icons::Close(), this)),
      m_refresh(new CFlatButton(zephtal::icons::Refresh(), this)),
      m_members(new CSortedListModel({QString()},
                                     {zephtal::icons::User(), zephtal::icons::Operator(),
                                      zephtal::icons::Voice(), zephtal::icons::Operator()},
                                     this)),
      m_channels(new CSortedListModel(
          {QStringLiteral("チャンネル名"), QStringLiteral("参加者数"), QStringLiteral("トピック")},
          {zephtal::icons::Channel()}, this)),
      m_memberList(MakeList(m_members, MakeUserMenu())),
      m_channelList(MakeList(m_channels, MakeChannelMenu())) {
    m_memberList->setHeaderHidden(true);

    // The channel header keeps fixed widths and cannot be clicked to re-sort, so the model's own
    // order stays.
    QHeaderView* header = m_channelList->header();
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    for (int column = 0; column < int(std::size(kChannelColumnWidths)); ++column)
        header->resizeSection(column, kChannelColumnWidths[column]);

    connect(m_close, &QAbstractButton::clicked, this, [this] { Raise(kCloseCommand); });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { Refresh(); });
    // The row at the top is noted just before rows go in and scrolled back to once the model
    // reports its new layout.
    connect(m_channels, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { RememberTopChannel(); });
    connect(m_channels, &QAbstractItemModel::layoutChanged, this, [this] { RestoreTopChannel(); });

    SetListMode(kMemberMode);
}

CUserView::~CUserView() = default;

QTreeView* CUserView::MakeList(CSortedListModel* model, QMenu* menu) {
    auto* list = new QTreeView(this);
    list->setModel(model);
    list->setUniformRowHeights(true);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setExpandsOnDoubleClick(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->setIconSize(QSize(16, 16));
    KeepSelectionVisible(list);
    // The filter lets eventFilter take Tab away from the list.
    list->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list, menu](const QPoint& at) { ShowContextMenu(list, menu, at); });
    return list;
}

QMenu* CUserView::NewContextMenu(const QString& title) {
    auto* menu = new QMenu(title, this);
    // The active menu lasts only while a menu is open.
    connect(menu, &QMenu::aboutToHide, this, [this] { m_activeMenu = nullptr; });
    return menu;
}

QMenu* CUserView::MakeUserMenu() {
    QMenu* menu = NewContextMenu(QStringLiteral("User"));
    AddCommands(menu, {{QStringLiteral("ユーザ情報の取得(&U)"), command::Whois},
                       {QStringLiteral("プライベートモードを開く(&P)"), command::OpenPrivate}});
    AddCommands(menu->addMenu(QStringLiteral("オペレータ用(&O)")),
                {{QStringLiteral("オペレータ権限を与える(&O)"), command::GiveOperator},
                 {QStringLiteral("強制退出させる(&K)"), command::Kick}});
    AddCommands(menu->addMenu(QStringLiteral("CTCP(&C)")),
                {{QStringLiteral("タイムラグを計測(&T)"), command::CtcpPing},
                 {QStringLiteral("バージョンを調査(&A)"), command::CtcpVersion},
                 {QStringLiteral("ユーザのコメントを取得(&U)"), command::CtcpUserinfo}});
    return menu;
}

QMenu* CUserView::MakeChannelMenu() {
    QMenu* menu = NewContextMenu(QStringLiteral("Channel"));
    AddCommands(menu, {{QStringLiteral("このチャンネルに入る(&E)"), command::JoinSelected},
                       {QStringLiteral("このチャンネルから出る(&X)"), command::PartSelected}});
    return menu;
}

void CUserView::AddCommands(QMenu* menu, std::initializer_list<std::pair<QString, int>> items) {
    for (const auto& [text, id] : items) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        // The command number is copied into the lambda, because the structured binding refers to
        // an element of the initializer list, which is gone once this method returns.
        connect(action, &QAction::triggered, this, [this, id = id] { Raise(id); });
    }
}

QMenu* CUserView::ActiveMenu() const { return m_activeMenu; }

void CUserView::SetListMode(int mode) {
    m_mode = mode;
    // Any other mode is stored but leaves the lists, the caption and the buttons as they were.
    if (mode != kMemberMode && mode != kChannelMode)
        return;
    const bool channels = mode == kChannelMode;
    m_memberList->setVisible(!channels);
    m_channelList->setVisible(channels);
    // A hidden list still lays itself out; its header's captions are measured in bold, which
    // would load a bold Japanese face at start-up for a list nobody sees yet.
    m_channelList->setHeaderHidden(!channels);
    m_refresh->setVisible(channels);
    m_caption->SetText(channels ? QStringLiteral("チャンネルリスト")
                                : QStringLiteral("メンバーリスト"));
    // Keeps the caption text clear of the buttons: 38 pixels with the channel list (two buttons
    // plus the gap), 20 with the member list (close only).
    m_caption->SetRightMargin((channels ? 2 : 1) * kButtonStep + kCaptionGap);
}

void CUserView::resizeEvent(QResizeEvent* event) {
    const int width = this->width();
    const int listTop = CCaptionStrip::kHeight;
    // Both lists take the same rectangle under the caption, and only the visible one is seen; the
    // height is clamped at 0 when the pane is shorter than the caption.
    const QRect lists(0, listTop, width, std::max(0, height() - listTop));
    m_caption->setGeometry(0, 0, width, CCaptionStrip::kHeight);
    m_close->setGeometry(width - kButtonStep, kButtonTop, CFlatButton::kWidth,
                         CFlatButton::kHeight);
    m_refresh->setGeometry(width - 2 * kButtonStep, kButtonTop, CFlatButton::kWidth,
                           CFlatButton::kHeight);
    m_memberList->setGeometry(lists);
    m_channelList->setGeometry(lists);
    QWidget::resizeEvent(event);
}

bool CUserView::eventFilter(QObject* watched, QEvent* event) {
    // Tab leaves the pane for the input line; it never walks between the pane's own widgets.
    if ((watched == m_memberList || watched == m_channelList) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (m_tab)
                m_tab();
            // Tab is swallowed even when no handler is set, so focus never moves to the other list
            // or the buttons.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CUserView::ShowContextMenu(QTreeView* list, QMenu* menu, const QPoint& at) {
    const QModelIndex index = list->indexAt(at);
    // A click on empty space opens no menu.
    if (!index.isValid())
        return;
    // The command acts on the selection, so the entry clicked becomes it.
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    m_activeMenu = menu;
    ApplyEnableRule(menu);
    menu->popup(list->viewport()->mapToGlobal(at));
}

void CUserView::ApplyEnableRule(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            ApplyEnableRule(sub);
        else if (action->data().isValid())
            action->setEnabled(!m_isEnabled || m_isEnabled(action->data().toInt()));
    }
}

void CUserView::Raise(int command) {
    // Without a command handler the command is dropped.
    if (m_commands)
        m_commands(command);
}

void CUserView::Refresh() {
    // The list asked for again must not land on top of the old one.
    ClearChannels();
    Raise(kRefreshCommand);
}

int CUserView::FindMember(const std::string& nick) const {
    // Members are looked up by their ASCII upper-case form, so "Nick" and "NICK" find the same
    // row.
    return m_members->Find(zephtal::UpperAscii(nick));
}

bool CUserView::AddMember(const std::string& nick, bool isOperator) {
    CSortedListModel::Row row = CSortedListModel::MakeRow(nick, isOperator ? OperatorMark : 0);
    // A member already listed under the same key is not added again; false tells the caller so.
    if (m_members->Contains(row.key))
        return false;
    m_members->Insert(std::move(row));
    return true;
}

void CUserView::RemoveMember(const std::string& nick) {
    // An empty nick clears every member.
    if (nick.empty()) {
        m_members->Clear();
        return;
    }
    if (const int row = FindMember(nick); row >= 0)
        m_members->Remove(row);
}

void CUserView::RenameMember(const std::string& oldNick, const std::string& newNick) {
    if (const int row = FindMember(oldNick); row >= 0)
        m_members->SetText(row, newNick);
}

void CUserView::SetMemberOperator(const std::string& nick, bool isOperator) {
    SetMemberMark(nick, OperatorMark, isOperator);
}

void CUserView::SetMemberVoice(const std::string& nick, bool isVoiced) {
    SetMemberMark(nick, VoiceMark, isVoiced);
}

void CUserView::SetMemberMark(const std::string& nick, int mark, bool on) {
    if (const int row = FindMember(nick); row >= 0) {
        const int marks = m_members->At(row).icon;
        // With marks 1 (operator), giving voice makes 1|2 = 3; then taking operator away makes 3 &
        // ~1 = 2, the voice icon.
        m_members->SetIcon(row, on ? marks | mark : marks & ~mark);
    }
}

std::string CUserView::SelectedText(const QTreeView* list, const CSortedListModel* model) {
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    // Nothing selected gives an empty string; with single selection the first selected row is the
    // only one.
    if (rows.isEmpty())
        return {};
    return model->At(rows.first().row()).text;
}

std::string CUserView::SelectedMember() const { return SelectedText(m_memberList, m_members); }

std::string CUserView::SelectedChannel() const { return SelectedText(m_channelList, m_channels); }

void CUserView::AddChannel(const std::string& name, int userCount, const std::string& topic) {
    CSortedListModel::Row row = CSortedListModel::MakeRow(name, 0);
    row.count = userCount;
    row.topic = topic;
    // Queued, not inserted: the row reaches the model only when the queue is flushed.
    m_channels->Queue(std::move(row));
}

void CUserView::ClearChannels() {
    // The remembered top row belongs to the list being dropped and must not be scrolled to
    // afterwards.
    m_topChannel = QPersistentModelIndex();
    m_channels->Clear();
}

int CUserView::MemberCount() const { return m_members->Size(); }

std::string CUserView::MemberText(int row) const { return m_members->At(row).text; }

bool CUserView::IsMemberOperator(int row) const {
    return (m_members->At(row).icon & OperatorMark) != 0;
}

bool CUserView::IsMemberVoiced(int row) const { return (m_members->At(row).icon & VoiceMark) != 0; }

// Counts queued rows too, so the number matches what ChannelText can reach once it has flushed.
int CUserView::ChannelCount() const { return m_channels->Size() + m_channels->QueuedCount(); }

std::string CUserView::ChannelText(int row) const {
    // Flushing first joins queued rows, so a row number up to ChannelCount() - 1 is valid in the
    // sorted model.
    m_channels->Flush();
    return m_channels->At(row).text;
}

// Arrivals placed above the rows on screen would push them down every turn while the user reads
// or aims at one; once the user has scrolled away from the start, the row at the top stays put.
void CUserView::RememberTopChannel() {
    m_topChannel = QPersistentModelIndex();
    // Only when the list is shown and scrolled away from its start: at value 0 nothing is
    // remembered and new rows above push the view down as usual. The persistent index follows its
    // row through the insertion.
    if (m_channelList->isVisible() && m_channelList->verticalScrollBar()->value() > 0)
        m_topChannel = m_channelList->indexAt(QPoint(0, 0));
}

void CUserView::RestoreTopChannel() {
    if (m_topChannel.isValid())
        m_channelList->scrollTo(m_topChannel, QAbstractItemView::PositionAtTop);
    m_topChannel = QPersistentModelIndex();
}
