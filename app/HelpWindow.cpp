/*
 * Builds two read-only tables with two columns, each in its own tab and selecting whole rows, when
 * the window is constructed; SetContents refills both from pairs of strings each time it is
 * called.
 */
#include "app/HelpWindow.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget* NewTable(const QString& first, QWidget* parent) {
    auto* table = new QTableWidget(0, 2, parent);
    table->setHorizontalHeaderLabels({first, QStringLiteral("説明")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    return table;
}

void Fill(QTableWidget* table, const CHelpWindow::Rows& rows) {
    // setRowCount drops the rows of an earlier call, so only the new list remains; the table takes
    // ownership of each new item, and an empty list leaves the table empty.
    table->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(rows[std::size_t(i)].first));
        table->setItem(i, 1, new QTableWidgetItem(rows[std::size_t(i)].second));
    }
    // Runs after every item is set, so that wrapped descriptions get their full height.
    table->resizeRowsToContents();
}

} // namespace

CHelpWindow::CHelpWindow(QWidget* parent)
    : QDialog(parent), m_commands(NewTable(QStringLiteral("コマンド"), this)),
      m_keys(NewTable(QStringLiteral("キー"), this)) {
    setWindowTitle(QStringLiteral("Zephtalのヘルプ"));
    auto* tabs = new QTabWidget(this);
    tabs->addTab(m_commands, QStringLiteral("コマンド(&C)"));
    tabs->addTab(m_keys, QStringLiteral("キー操作(&K)"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    resize(560, 420);
}

void CHelpWindow::SetContents(const Rows& commands, const Rows& keys) {
    Fill(m_commands, commands);
    Fill(m_keys, keys);
}
