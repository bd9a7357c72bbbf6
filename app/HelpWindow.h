// The help: the typed commands with what each does, and the window's keys. A window of its
// own beside the main one, not modal, so the user can read while typing.
#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QTableWidget;

class CHelpWindow : public QDialog {
public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    using Rows = std::vector<std::pair<QString, QString>>;
    void SetContents(const Rows& commands, const Rows& keys);

    QTableWidget* Commands() const { return m_commands; }
    QTableWidget* Keys() const { return m_keys; }

private:
    QTableWidget* m_commands;
    QTableWidget* m_keys;
};
