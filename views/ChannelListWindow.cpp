/*
 * Shows a server's channel list as it arrives. Begin clears the list and marks it as receiving,
 * Add queues each row with its topic reduced to plain text, and End moves any rows still waiting
 * into the list and records how many the server left out. The model keeps every row in arrival
 * order and a separate index list of the rows that pass the filter, sorted by the chosen column.
 * Incoming rows are inserted in batches, at most once per kFlushIntervalMs. Activating a row or
 * pressing the join button passes the channel name to m_join, and the refresh button passes
 * control to m_refresh.
 */
#include "views/ChannelListWindow.h"

#include "views/QtText.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <vector>

using zephtal::FromUtf8;
using zephtal::ToUtf8;

namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsHexDigit(QChar c) {
    return IsDigit(c) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

// Skips up to `most` characters that pass `test` from `at`.
qsizetype Skip(const QString& text, qsizetype at, int most, bool (*test)(QChar)) {
    // Stops at the first character that fails the test, at the end of the text, or after `most`
    // characters, whichever comes first. It returns the index just past the last one skipped.
    for (int n = 0; n < most && at < text.size() && test(text[at]); ++n)
        ++at;
    return at;
}

// A colour code's numbers: foreground, then a background only when a digit follows the comma.
qsizetype SkipColour(const QString& text, qsizetype at, int digits, bool (*test)(QChar)) {
    const qsizetype fore = Skip(text, at, digits, test);
    // For example, with Ctrl+C followed by "4,12x", the foreground stops at the comma and the
    // background takes "12", leaving "x". With "4,x" the comma stays as text. With no foreground
    // digit, a comma is never consumed.
    if (fore > at && fore + 1 < text.size() && text[fore] == QLatin1Char(',') &&
        test(text[fore + 1]))
        return Skip(text, fore + 1, digits, test);
    return fore;
}

// A topic as one plain line: colour codes (Ctrl+C with its numbers, Ctrl+D with its hex
// colours) and the other formatting and control characters taken out, tabs and line breaks as
// spaces.
QString PlainTopic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        ++i;
        // The code character itself is always dropped, even when no digits follow it. So Ctrl+C
        // followed by "4赤" gives just "赤".
        if (c == 0x03)
            i = SkipColour(text, i, 2, IsDigit);
        else if (c == 0x04)
            i = SkipColour(text, i, 6, IsHexDigit);
        else if (c == u'\t' || c == u'\n' || c == u'\r')
            plain += QLatin1Char(' ');
        else if (c >= 0x20 && c != 0x7F)
            plain += QChar(c);
    }
    return plain;
}

} // namespace

// All rows in the order they came, and the rows shown: those that pass the filter, in the
// order of the sort column (the order they came while unsorted).
class CChannelListModel : public QAbstractTableModel {
public:
    struct Row {
        QString name;
        // -1 means the count is unknown. It shows as an empty cell, and it sorts below every real
        // count.
        int users = -1;
        QString topic;
    };

private:
    // Row indexes compared by the sort column; rows that compare equal keep the order they came.
    auto Less() const {
        return [this](int a, int b) {
            const Row& x = m_rows[std::size_t(a)];
            const Row& y = m_rows[std::size_t(b)];
            int order = 0;
            switch (m_sortColumn) {
            case CChannelListWindow::UsersColumn:
                order = x.users < y.users ? -1 : (x.users > y.users ? 1 : 0);
                break;
            case CChannelListWindow::TopicColumn:
                order = x.topic.compare(y.topic, Qt::CaseInsensitive);
                break;
            default:
                order = x.name.compare(y.name, Qt::CaseInsensitive);
                break;
            }
            // Ties fall back to arrival index, so the comparison is a strict total order. That
            // keeps std::sort's result stable and valid for std::inplace_merge, and equal rows
            // stay in arrival order even when descending.
            if (order == 0)
                return a < b;
            return m_order == Qt::AscendingOrder ? order < 0 : order > 0;
        };
    }

public:
    explicit CChannelListModel(QObject* parent) : QAbstractTableModel(parent) {
        m_flushTimer.setSingleShot(true);
        connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
    }

    void Queue(Row row) {
        m_queued.push_back(std::move(row));
        // A pending timer already covers this row, so it simply waits with the others.
        if (m_flushTimer.isActive())
            return;
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : -1;
        // The wait is whatever remains of the interval since the last flush, or 0 if there was
        // none or it has passed. For an interval of 250 ms with 100 ms gone, the timer waits 150
        // ms.
        const int wait = since < 0 || since >= CChannelListWindow::kFlushIntervalMs
                             ? 0
                             : int(CChannelListWindow::kFlushIntervalMs - since);
        m_flushTimer.start(wait);
    }

    void Flush() {
        // The timer is stopped and the clock restarted even when nothing is queued. A direct call
        // from End or ApplyFilter therefore cancels the pending flush and delays the next one.
        m_flushTimer.stop();
        m_sinceFlush.start();
        if (m_queued.empty())
            return;
        std::vector<int> added;
        for (Row& row : m_queued) {
            m_rows.push_back(std::move(row));
            // Each row is kept whether or not the filter accepts it, so a later filter change can
            // bring it back.
            if (Accepts(m_rows.back()))
                added.push_back(int(m_rows.size()) - 1);
        }
        m_queued.clear();
        if (added.empty())
            return;
        const int first = int(m_shown.size());
        // Accepted rows are first announced as appended at the end. Only then, if a sort column is
        // set, are they moved into place.
        beginInsertRows({}, first, first + int(added.size()) - 1);
        m_shown.insert(m_shown.end(), added.begin(), added.end());
        endInsertRows();
        if (m_sortColumn < 0)
            return;
        Reorder([&] {
            // The rows shown before were already in this order, so only the new tail is sorted,
            // then merged with them.
            std::sort(m_shown.begin() + first, m_shown.end(), Less());
            std::inplace_merge(m_shown.begin(), m_shown.begin() + first, m_shown.end(), Less());
        });
    }

    void Clear() {
        beginResetModel();
        m_rows.clear();
        m_queued.clear();
        m_shown.clear();
        endResetModel();
    }

    void SetFilter(const QString& needle, int minUsers) {
        // An identical filter is skipped. Otherwise the list is rebuilt from every flushed row and
        // the model is reset, which clears the selection.
        if (needle == m_needle && minUsers == m_minUsers)
            return;
        beginResetModel();
        m_needle = needle;
        m_minUsers = minUsers;
        m_shown.clear();
        for (int i = 0; i < int(m_rows.size()); ++i)
            if (Accepts(m_rows[std::size_t(i)]))
                m_shown.push_back(i);
        if (m_sortColumn >= 0)
            std::sort(m_shown.begin(), m_shown.end(), Less());
        endResetModel();
    }

    void sort(int column, Qt::SortOrder order) override {
        // The view calls this both when a header is clicked and when sorting is first enabled.
        // After that the sort column is never -1 again.
        m_sortColumn = column;
        m_order = order;
        Reorder([&] { std::sort(m_shown.begin(), m_shown.end(), Less()); });
    }

    // Held includes queued rows that are not yet flushed. Shown counts only flushed rows that pass
    // the filter.
    int Held() const { return int(m_rows.size() + m_queued.size()); }
    int Shown() const { return int(m_shown.size()); }
    const Row& ShownRow(int row) const { return m_rows[std::size_t(m_shown[std::size_t(row)])]; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_shown.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(m_shown.size()))
            return {};
        const Row& row = ShownRow(index.row());
        if (role == Qt::TextAlignmentRole && index.column() == CChannelListWindow::UsersColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        // Tooltips repeat the cell text, so a topic cut off by its column can still be read.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case CChannelListWindow::NameColumn:
            return row.name;
        case CChannelListWindow::UsersColumn:
            return row.users < 0 ? QVariant() : QVariant(row.users);
        default:
            return row.topic;
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QString kHeaders[] = {QStringLiteral("チャンネル名"),
                                           QStringLiteral("参加者数"), QStringLiteral("トピック")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < int(std::size(kHeaders)))
            return kHeaders[section];
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    bool Accepts(const Row& row) const {
        // A minimum of 0 turns the count test off. Any higher minimum rejects rows whose count is
        // unknown (-1). The text test is a case-insensitive substring match on the name or the
        // topic.
        if (m_minUsers > 0 && row.users < m_minUsers)
            return false;
        return m_needle.isEmpty() || row.name.contains(m_needle, Qt::CaseInsensitive) ||
               row.topic.contains(m_needle, Qt::CaseInsensitive);
    }

    // Changes the order of the shown rows; the selection and other persistent indexes follow
    // their rows.
    template <typename Change> void Reorder(Change change) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // For each persistent index, the row it points at in m_rows is noted before the change.
        // Afterwards it is pointed at that row's new position, so the selection follows the
        // channel rather than the position.
        const QModelIndexList before = persistentIndexList();
        std::vector<int> rowsBefore;
        rowsBefore.reserve(std::size_t(before.size()));
        for (const QModelIndex& index : before)
            rowsBefore.push_back(m_shown[std::size_t(index.row())]);
        change();
        if (!before.isEmpty()) {
            // Only the order of m_shown changes inside Reorder, never its members. So each row
            // noted before still has a place afterwards.
            std::vector<int> place(m_rows.size(), -1);
            for (int i = 0; i < int(m_shown.size()); ++i)
                place[std::size_t(m_shown[std::size_t(i)])] = i;
            QModelIndexList after;
            after.reserve(before.size());
            for (qsizetype i = 0; i < before.size(); ++i)
                after.push_back(
                    index(place[std::size_t(rowsBefore[std::size_t(i)])], before[i].column()));
            changePersistentIndexList(before, after);
        }
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // Every flushed row, in arrival order. m_shown holds indexes into it, so rows never move once
    // added.
    std::vector<Row> m_rows;
    std::vector<Row> m_queued;
    std::vector<int> m_shown;
    QString m_needle;
    int m_minUsers = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QTimer m_flushTimer;
    // Invalid until the first flush, which lets the first queued row be flushed at once.
    QElapsedTimer m_sinceFlush;
};

CChannelListWindow::CChannelListWindow(QWidget* parent)
    : QDialog(parent), m_model(new CChannelListModel(this)), m_filter(new QLineEdit(this)),
      m_minUsers(new QSpinBox(this)), m_list(new QTreeView(this)), m_status(new QLabel(this)),
      m_joinButton(new QPushButton(QStringLiteral("参加(&J)"), this)) {
    setWindowTitle(QStringLiteral("チャンネル一覧"));
    setModal(false);
    setSizeGripEnabled(true);
    resize(720, 480);

    m_filter->setPlaceholderText(QStringLiteral("チャンネル名とトピックから探す"));
    m_filter->setClearButtonEnabled(true);
    m_minUsers->setRange(0, 999999);
    m_minUsers->setSuffix(QStringLiteral(" 人以上"));
    auto* filterLabel = new QLabel(QStringLiteral("絞り込み(&F):"), this);
    filterLabel->setBuddy(m_filter);
    auto* usersLabel = new QLabel(QStringLiteral("参加者数(&M):"), this);
    usersLabel->setBuddy(m_minUsers);

    m_list->setModel(m_model);
    m_list->setUniformRowHeights(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->header()->resizeSection(NameColumn, 160);
    m_list->header()->resizeSection(UsersColumn, 70);
    // Together with the next line, the list starts sorted by participant count, highest first.
    // Enabling sorting makes the view sort by the present indicator.
    m_list->header()->setSortIndicator(UsersColumn, Qt::DescendingOrder);
    m_list->setSortingEnabled(true);

    auto* refresh = new QPushButton(QStringLiteral("更新(&R)"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    // Enter belongs to the list (join the row), not to a default button.
    for (QPushButton* button : {m_joinButton, refresh, close})
        button->setAutoDefault(false);

    auto* filters = new QHBoxLayout;
    filters->addWidget(filterLabel);
    filters->addWidget(m_filter, 1);
    filters->addWidget(usersLabel);
    filters->addWidget(m_minUsers);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_joinButton);
    buttons->addWidget(refresh);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    connect(m_filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(m_minUsers, &QSpinBox::valueChanged, this, [this] { ApplyFilter(); });
    connect(m_list, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { JoinRow(index); });
    connect(m_joinButton, &QPushButton::clicked, this,
            [this] { JoinRow(m_list->selectionModel()->currentIndex()); });
    connect(refresh, &QPushButton::clicked, this, [this] {
        // The old list is cleared before the request goes out, so the reply's rows do not mix with
        // the previous ones.
        Begin();
        if (m_refresh)
            m_refresh();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Every change to the shown rows refreshes the counts in the status line.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, [this] { ShowStatus(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ShowStatus(); });
    ShowStatus();
}

CChannelListWindow::~CChannelListWindow() = default;

void CChannelListWindow::Begin() {
    m_model->Clear();
    m_receiving = true;
    m_dropped = 0;
    ShowStatus();
}

void CChannelListWindow::Add(const std::string& name, int userCount, const std::string& topic) {
    m_model->Queue({FromUtf8(name), userCount, PlainTopic(FromUtf8(topic))});
}

void CChannelListWindow::End(int /*listed*/, int dropped) {
    // Whatever is still queued goes in now, without waiting for the timer. The count passed as
    // listed is not used.
    m_model->Flush();
    m_receiving = false;
    m_dropped = dropped;
    ShowStatus();
}

void CChannelListWindow::Flush() { m_model->Flush(); }

int CChannelListWindow::HeldCount() const { return m_model->Held(); }

std::string CChannelListWindow::SelectedChannel() const {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // Returns an empty string when no row is selected.
    if (rows.isEmpty())
        return {};
    return ToUtf8(m_model->ShownRow(rows.first().row()).name);
}

void CChannelListWindow::ApplyFilter() {
    // Queued rows are moved in first, so the rebuilt list and its counts cover everything received
    // so far straight away.
    m_model->Flush();
    m_model->SetFilter(m_filter->text().trimmed(), m_minUsers->value());
}

void CChannelListWindow::JoinRow(const QModelIndex& index) {
    // Triggered by activating a row or by the join button with the current index. When nothing is
    // current, the index is invalid and nothing happens.
    if (!index.isValid())
        return;
    // The row is selected before the name is passed on, so it stays marked as the one joined.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    if (m_join)
        m_join(ToUtf8(m_model->ShownRow(index.row()).name));
}

void CChannelListWindow::ShowStatus() {
    QString text = m_receiving ? QStringLiteral("受信中… ") : QString();
    // For example, while receiving with 120 rows held and 30 passing the filter, the status reads
    // "受信中… 120 件中 30 件を表示". The first number includes rows still queued.
    text += QStringLiteral("%1 件中 %2 件を表示").arg(m_model->Held()).arg(m_model->Shown());
    if (m_dropped > 0)
        text += QStringLiteral("（上限を超えた %1 件は省略）").arg(m_dropped);
    m_status->setText(text);
}
