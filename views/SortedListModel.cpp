/*
 * Keeps rows sorted by upper-cased key and then by raw text. Insert places a single row with a
 * binary search. Queue collects rows and arms a single-shot timer; Flush sorts the batch, finds
 * each row's place among the rows already in, appends the batch, then merges it into place in one
 * layout change and remaps persistent indexes to match. A key-count map, built at the first lookup
 * and kept up to date by AddKey and DropKey after that, answers Contains and speeds up Find. The
 * table-model overrides serve name, count and topic from each Row.
 */
#include "views/SortedListModel.h"

#include "platform/Utf8.h"
#include "views/QtText.h"

#include <algorithm>

namespace {

// By key, then by the name itself so that equal keys still have one order. std::string compares
// bytes as unsigned, which puts UTF-8 text in code point order.
bool Before(const CSortedListModel::Row& a, const CSortedListModel::Row& b) {
    // compare returns zero for equal keys, so the raw text decides: "abc" and "ABC" both have the
    // key "ABC", and "ABC" comes first.
    if (const int byKey = a.key.compare(b.key))
        return byKey < 0;
    return a.text < b.text;
}

} // namespace

CSortedListModel::Row CSortedListModel::MakeRow(const std::string& text, int icon) {
    Row row;
    row.text = text;
    row.key = zephtal::UpperAscii(text);
    row.icon = icon;
    return row;
}

CSortedListModel::CSortedListModel(QStringList headers, QList<QIcon> icons, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_icons(std::move(icons)) {
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

// A binary search that keeps "the row before is not after the new one, the row at the place is
// after it". A renamed row may stand out of order; the search still ends between two such
// neighbours instead of relying on the whole list being sorted.
int CSortedListModel::PlaceFor(const Row& row, int from) const {
    // Returns the first place whose row sorts after the new one, so a row equal to ones already in
    // goes after them. Example: keys A, C and new B: mid 1 (C is after B) gives high 1, mid 0 (A
    // is not after B) gives low 1, so B goes at 1.
    int low = from;
    int high = Size();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (Before(row, *m_rows[std::size_t(mid)]))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

int CSortedListModel::Insert(Row row) {
    const int at = PlaceFor(row, 0);
    beginInsertRows({}, at, at);
    AddKey(row.key);
    m_rows.insert(m_rows.begin() + at, std::make_unique<Row>(std::move(row)));
    endInsertRows();
    return at;
}

void CSortedListModel::Queue(Row row) {
    m_queued.push_back(std::make_unique<Row>(std::move(row)));
    if (m_flushTimer.isActive())
        return;
    // With no flush yet, the wait counts as fully passed and the delay is 0, which fires on the
    // next turn of the loop; a flush 30 ms ago gives a 70 ms delay.
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushIntervalMs;
    m_flushTimer.start(int(std::max<qint64>(0, kFlushIntervalMs - since)));
}

void CSortedListModel::Flush() {
    // Stopping the timer lets a direct call cancel a timeout that is still pending; the interval
    // clock restarts only when rows actually go in.
    m_flushTimer.stop();
    if (m_queued.empty())
        return;
    m_sinceFlush.start();
    std::vector<std::unique_ptr<Row>> batch;
    batch.swap(m_queued);
    // The batch uses the same order as the rows, so places never decrease and each search can
    // start where the last one ended.
    std::sort(batch.begin(), batch.end(),
              [](const auto& a, const auto& b) { return Before(*a, *b); });

    // Where each arrival goes among the rows already in; the batch is sorted, so each search
    // starts where the last one ended.
    const int before = Size();
    const int added = int(batch.size());
    std::vector<int> places(batch.size());
    for (int j = 0, from = 0; j < added; ++j)
        places[std::size_t(j)] = from = PlaceFor(*batch[std::size_t(j)], from);

    // Views first see a plain append at the end (the batch is never empty here), then the
    // reordering as a separate layout change.
    beginInsertRows({}, before, before + added - 1);
    for (auto& row : batch) {
        AddKey(row->key);
        m_rows.push_back(std::move(row));
    }
    endInsertRows();

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::unique_ptr<Row>> merged;
    merged.reserve(m_rows.size());
    int old = 0;
    // Old rows before each arrival's place are copied first. Example: old A, C, E with arrivals B,
    // D at places 1 and 2 gives A, B, C, D, E.
    for (int j = 0; j < added; ++j) {
        while (old < places[std::size_t(j)])
            merged.push_back(std::move(m_rows[std::size_t(old++)]));
        merged.push_back(std::move(m_rows[std::size_t(before) + std::size_t(j)]));
    }
    while (old < before)
        merged.push_back(std::move(m_rows[std::size_t(old++)]));
    m_rows.swap(merged);

    // A row that was in moves down by the arrivals placed at or above it; arrival j sits after
    // j arrivals and the rows above its place.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int row = index.row();
        // For the example above, C (old row 1) has one place ≤ 1 (upper_bound), so it moves to 2;
        // arrival D (row 4, j 1) goes to 2 + 1 = 3.
        const int moved =
            row < before
                ? row + int(std::upper_bound(places.begin(), places.end(), row) - places.begin())
                : places[std::size_t(row - before)] + (row - before);
        to.append(this->index(moved, index.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Takes row as a valid index.
void CSortedListModel::Remove(int row) {
    beginRemoveRows({}, row, row);
    DropKey(At(row).key);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// Queued rows and key counts go too; a timeout still pending finds an empty queue and does
// nothing.
void CSortedListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_queued.clear();
    m_keys.clear();
    m_keysBuilt = false;
    endResetModel();
}

// The old key's count is dropped and the new one's added, so Contains follows the rename although
// the row keeps its place.
void CSortedListModel::SetText(int row, const std::string& text) {
    Row& item = *m_rows[std::size_t(row)];
    DropKey(item.key);
    item.text = text;
    item.key = zephtal::UpperAscii(text);
    AddKey(item.key);
    const QModelIndex at = index(row, NameColumn);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void CSortedListModel::SetIcon(int row, int icon) {
    m_rows[std::size_t(row)]->icon = icon;
    const QModelIndex at = index(row, NameColumn);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

// Contains rules out a missing key without a scan; a present key still needs a linear scan for its
// first row.
int CSortedListModel::Find(const std::string& key) const {
    if (!Contains(key))
        return -1;
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&key](const auto& row) { return row->key == key; });
    return int(found - m_rows.begin());
}

bool CSortedListModel::Contains(const std::string& key) const { return Keys().count(key) != 0; }

// const, but fills the mutable map on the first call; from then on AddKey and DropKey keep it in
// step.
const std::unordered_map<std::string, int>& CSortedListModel::Keys() const {
    if (!m_keysBuilt) {
        for (const auto& row : m_rows)
            ++m_keys[row->key];
        m_keysBuilt = true;
    }
    return m_keys;
}

void CSortedListModel::AddKey(const std::string& key) {
    if (m_keysBuilt)
        ++m_keys[key];
}

void CSortedListModel::DropKey(const std::string& key) {
    if (!m_keysBuilt)
        return;
    const auto found = m_keys.find(key);
    // A count that reaches zero removes its entry, so the count() in Contains stays exact.
    if (found != m_keys.end() && --found->second == 0)
        m_keys.erase(found);
}

int CSortedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Size();
}

int CSortedListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant CSortedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Size())
        return {};
    const Row& row = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return zephtal::FromUtf8(row.text);
        case CountColumn:
            // A negative count shows the unknown-count text.
            return row.count < 0 ? QStringLiteral("不明") : QString::number(row.count);
        case TopicColumn:
            return zephtal::FromUtf8(row.topic);
        }
        break;
    case Qt::DecorationRole:
        // An icon index outside the icon list shows no icon.
        if (index.column() == NameColumn && row.icon >= 0 && row.icon < m_icons.size())
            return m_icons[row.icon];
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == CountColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

QVariant CSortedListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headers[section];
    if (role == Qt::TextAlignmentRole)
        return int((section == CountColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CSortedListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No ItemIsEditable: the views only select rows, they never edit them.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
