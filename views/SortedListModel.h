// The rows of the user pane's lists, kept in ascending order of their names with the case of
// ASCII letters ignored: the members of a channel (one column) or the server's channel list
// (name, user count, topic).
//
// A full channel list is tens of thousands of rows arriving a few hundred per turn of the event
// loop, in no order. Queued rows therefore wait and then go in together: one insertion at the
// end, then one change of layout that merges them into place, with selections and other
// persistent indexes following their rows. The view relays out and repaints once per batch
// instead of once per row, and batches come at most every kFlushIntervalMs, so a flood of
// arrivals costs ten repaints a second at most rather than one per socket read.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CSortedListModel : public QAbstractTableModel {
public:
    enum Column { NameColumn, CountColumn, TopicColumn };
    static constexpr int kFlushIntervalMs = 100;

    struct Row {
        std::string text;  // the name, UTF-8 as the session gave it
        std::string key;   // the name upper-cased: what rows are ordered and found by
        int icon = 0;      // index into the model's icons
        int count = 0;     // channel list: the user count, negative when unknown
        std::string topic; // channel list, UTF-8
    };
    static Row MakeRow(const std::string& text, int icon);

    // One column per header.
    CSortedListModel(QStringList headers, QList<QIcon> icons, QObject* parent = nullptr);

    // Puts the row in at once, with its own notification; returns where it went.
    int Insert(Row row);
    // Puts the row in with the next batch: at the end of this turn of the event loop, or, when
    // the last batch went in less than kFlushIntervalMs ago, once that time is up.
    void Queue(Row row);
    // Puts the queued rows in now.
    void Flush();
    int QueuedCount() const { return int(m_queued.size()); }

    void Remove(int row);
    void Clear();
    // The row keeps its place: a rename does not sort again.
    void SetText(int row, const std::string& text);
    void SetIcon(int row, int icon);

    // The first row whose key is this one, or -1. Queued rows are not in yet.
    int Find(const std::string& key) const;
    bool Contains(const std::string& key) const;

    int Size() const { return int(m_rows.size()); }
    const Row& At(int row) const { return *m_rows[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int PlaceFor(const Row& row, int from) const;
    const std::unordered_map<std::string, int>& Keys() const;
    void AddKey(const std::string& key);
    void DropKey(const std::string& key);

    QStringList m_headers;
    QList<QIcon> m_icons;
    // Rows live behind pointers so that merging moves pointers, not strings.
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<std::unique_ptr<Row>> m_queued;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    // How many rows carry each key, so that a name already listed is known without a scan. Built
    // at the first lookup: the channel list is never searched and does without.
    mutable std::unordered_map<std::string, int> m_keys;
    mutable bool m_keysBuilt = false;
};
