// The server's channel list in a window of its own beside the main window, wide enough for the
// topics: name, member count and topic (formatting codes taken out), narrowed by a text found in
// the name or the topic and by a least member count, sorted by any column. Enter or a
// double-click on a row asks to join that channel.
//
// A large network lists tens of thousands of channels a few hundred per turn of the event loop:
// rows wait and go in as one batch at most every kFlushIntervalMs, merged into the sorted order
// with one change of layout, so the view lays out and repaints per batch rather than per row.
//
// Texts in and out are UTF-8, as the session holds them.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class CChannelListModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeView;

class CChannelListWindow : public QDialog {
public:
    enum Column { NameColumn, UsersColumn, TopicColumn };
    static constexpr int kFlushIntervalMs = 100;

    explicit CChannelListWindow(QWidget* parent = nullptr);
    ~CChannelListWindow() override;

    // The channel the user chose to join (its name as the session gave it).
    void SetJoinHandler(std::function<void(const std::string&)> handler) {
        m_join = std::move(handler);
    }
    // The refresh button: the list is emptied first, and the session asks the server again.
    void SetRefreshHandler(std::function<void()> handler) { m_refresh = std::move(handler); }

    // A new list replaces the one shown.
    void Begin();
    // userCount negative when the server gave none.
    void Add(const std::string& name, int userCount, const std::string& topic);
    void End(int listed, int dropped);

    // The selected row's channel, or empty.
    std::string SelectedChannel() const;
    // Rows held, those still waiting for their batch included.
    int HeldCount() const;
    // Puts the waiting rows in now.
    void Flush();

    QLineEdit* FilterField() const { return m_filter; }
    QSpinBox* MinimumUsers() const { return m_minUsers; }
    QTreeView* List() const { return m_list; }
    QLabel* Status() const { return m_status; }

private:
    void ApplyFilter();
    void JoinRow(const QModelIndex& index);
    void ShowStatus();

    CChannelListModel* m_model;
    QLineEdit* m_filter;
    QSpinBox* m_minUsers;
    QTreeView* m_list;
    QLabel* m_status;
    QPushButton* m_joinButton;
    bool m_receiving = false;
    int m_dropped = 0;
    std::function<void(const std::string&)> m_join;
    std::function<void()> m_refresh;
};
