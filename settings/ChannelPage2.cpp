/*
 * Keeps the stored channel names in a vector that runs parallel to the list's top-level rows, so
 * row i always shows m_channels[i]. Add, Edit and Delete open their dialog or question without
 * blocking, and only an accepted answer changes the vector and the row together. Load refills both
 * from the settings, and Save writes the vector back in list order.
 */
#include "settings/ChannelPage2.h"

#include "settings/ChannelDialog.h"
#include "settings/DialogParts.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/QtText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using zephtal::FromUtf8;

CChannelPage2::CChannelPage2(QWidget* parent) : COptionsPage(parent) {
    // One column, 100 pixels wide.
    m_list = zephtal::MakeReportList(this, {{u"チャンネル名", 100}});

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    connect(zephtal::AddButton(buttons, "Add", QStringLiteral("追加")), &QPushButton::clicked, this,
            &CChannelPage2::Add);
    connect(zephtal::AddButton(buttons, "Edit", QStringLiteral("編集")), &QPushButton::clicked,
            this, &CChannelPage2::Edit);
    connect(zephtal::AddButton(buttons, "Delete", QStringLiteral("削除")), &QPushButton::clicked,
            this, &CChannelPage2::Delete);
    // Edit works from the selection rather than from the item passed with the signal.
    connect(m_list, &QTreeWidget::itemActivated, this, &CChannelPage2::Edit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
}

void CChannelPage2::Load(const CSettingsStore& store) {
    // Both are emptied first so the rows and the vector start out parallel again.
    m_list->clear();
    m_channels.clear();
    for (const std::string& channel : settings::ReadStoredChannels(store))
        AppendRow(channel);
}

// Nothing on this page can be refused, so saving always succeeds.
bool CChannelPage2::Save(CSettingsStore& store) {
    settings::WriteStoredChannels(store, m_channels);
    return true;
}

void CChannelPage2::AppendRow(const std::string& channel) {
    m_channels.push_back(channel);
    auto* item = new QTreeWidgetItem(m_list, {FromUtf8(channel)});
    // The new row becomes the current one, so it can be edited or deleted straight away.
    m_list->setCurrentItem(item);
}

int CChannelPage2::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // -1 when nothing is selected; with single selection the first selected item is the only one.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void CChannelPage2::Add() {
    // The dialog deletes itself once closed, and m_dialog then goes null, so OpenDialog reports
    // only a dialog still open.
    m_dialog = new CChannelDialog(QStringLiteral("追加"), std::string(), this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    CChannelDialog* dialog = m_dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] { AppendRow(dialog->Name()); });
    dialog->open();
}

void CChannelPage2::Edit() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    m_dialog = new CChannelDialog(QStringLiteral("編集"), m_channels[row], this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    CChannelDialog* dialog = m_dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog, row] {
        // The dialog is window-modal, so the rows cannot have changed; the check is cheap.
        if (row >= static_cast<int>(m_channels.size()))
            return;
        m_channels[row] = dialog->Name();
        m_list->topLevelItem(row)->setText(0, FromUtf8(dialog->Name()));
    });
    dialog->open();
}

void CChannelPage2::Delete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString text =
        QStringLiteral("チャンネル<%1>を削除してもいいですか？").arg(FromUtf8(m_channels[row]));
    // The row is taken when the question opens; the check keeps a row that no longer exists from
    // being erased.
    m_question = zephtal::AskToConfirm(this, text, [this, row] {
        if (row >= static_cast<int>(m_channels.size()))
            return;
        m_channels.erase(m_channels.begin() + row);
        // takeTopLevelItem only detaches the item from the list, so it is deleted here.
        delete m_list->takeTopLevelItem(row);
    });
}
