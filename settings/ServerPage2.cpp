/*
 * Keeps the profiles the page edits in a vector that runs parallel to the tree's top-level items:
 * row i shows profile i, with the password masked. Load rebuilds both from the settings, and Save
 * hands the vector to settings::WriteServerProfiles. Add, Edit and Delete open a dialog or a
 * question without blocking, and apply their change only in the callback that runs on acceptance.
 * That is why a row index captured when the dialog opened is checked against the vector again.
 * After each change UpdateButtons recomputes Edit and Delete from the selection.
 */
#include "settings/ServerPage2.h"

#include "settings/DialogParts.h"
#include "settings/ServerDialog.h"
#include "settings/SettingsStore.h"
#include "views/QtText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using zephtal::FromUtf8;

namespace {

// A fixed mask, so the list shows whether a password is set but not its length.
QString MaskedPassword(const std::string& password) {
    // An empty password gives an empty cell; any other gives eight asterisks whatever its length,
    // so "a" and "secret123" look the same.
    return password.empty() ? QString() : QStringLiteral("********");
}

} // namespace

CServerPage2::CServerPage2(QWidget* parent) : COptionsPage(parent) {
    m_list = zephtal::MakeReportList(this, {{u"設定名", 100},
                                            {u"ホスト名", 150},
                                            {u"ポート番号", 70},
                                            {u"ユーザネーム", 150},
                                            {u"ニックネーム", 100},
                                            {u"パスワード", 100}});
    // This aligns only the header's cell; each row's port cell is aligned on its own item in
    // ShowRow.
    m_list->headerItem()->setTextAlignment(PortColumn, Qt::AlignRight | Qt::AlignVCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* add = zephtal::AddButton(buttons, "Add", QStringLiteral("追加"));
    m_edit = zephtal::AddButton(buttons, "Edit", QStringLiteral("編集"));
    m_delete = zephtal::AddButton(buttons, "Delete", QStringLiteral("削除"));
    connect(add, &QPushButton::clicked, this, &CServerPage2::Add);
    connect(m_edit, &QPushButton::clicked, this, &CServerPage2::Edit);
    connect(m_delete, &QPushButton::clicked, this, &CServerPage2::Delete);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CServerPage2::UpdateButtons);
    connect(m_list, &QTreeWidget::itemActivated, this, &CServerPage2::Edit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    // With the list still empty, this leaves Edit and Delete disabled at start.
    UpdateButtons();
}

void CServerPage2::Load(const CSettingsStore& store) {
    // The list and the vector are cleared together so that their indexes keep matching.
    m_list->clear();
    m_profiles.clear();
    for (const settings::ServerProfile& p : settings::ReadServerProfiles(store))
        AppendRow(p);
    UpdateButtons();
}

bool CServerPage2::Save(CSettingsStore& store) {
    // Save never refuses; it always returns true.
    settings::WriteServerProfiles(store, m_profiles);
    return true;
}

void CServerPage2::ShowRow(int row) {
    // row must be a valid index into both m_profiles and the tree, so the profile has to be in the
    // vector before its item is shown.
    const settings::ServerProfile& p = m_profiles[row];
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setText(SetNameColumn, FromUtf8(p.setName));
    item->setText(HostColumn, FromUtf8(p.host));
    item->setText(PortColumn, QString::number(p.port));
    item->setTextAlignment(PortColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(UserNameColumn, FromUtf8(p.userName));
    item->setText(NickNameColumn, FromUtf8(p.nickName));
    item->setText(PasswordColumn, MaskedPassword(p.password));
}

// A new row comes in selected and current, so after loading the last row is selected.
void CServerPage2::AppendRow(const settings::ServerProfile& profile) {
    m_profiles.push_back(profile);
    auto* item = new QTreeWidgetItem(m_list);
    ShowRow(static_cast<int>(m_profiles.size()) - 1);
    m_list->setCurrentItem(item);
    UpdateButtons();
}

int CServerPage2::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Returns -1 when nothing is selected, otherwise the tree index of the first selected item.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void CServerPage2::UpdateButtons() {
    const bool selected = SelectedRow() >= 0;
    m_edit->setEnabled(selected);
    m_delete->setEnabled(selected);
}

void CServerPage2::Add() {
    settings::ServerProfile blank;
    // A new profile starts from the default port, with every other field default-constructed.
    blank.port = settings::kDefaultServerPort;
    m_dialog = new CServerDialog(QStringLiteral("追加"), blank, this);
    // The dialog frees itself on close, and m_dialog, being a QPointer, then reads as null, so
    // OpenDialog reports none.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    CServerDialog* dialog = m_dialog;
    // A row is appended only on OK; a cancel leaves the list as it was.
    connect(dialog, &QDialog::accepted, this, [this, dialog] { AppendRow(dialog->Values()); });
    dialog->open();
}

void CServerPage2::Edit() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The dialog edits a copy of this row's profile, and the row index is fixed at the time it
    // opens.
    m_dialog = new CServerDialog(QStringLiteral("編集"), m_profiles[row], this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    CServerDialog* dialog = m_dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog, row] {
        // The dialog is window-modal, so the rows cannot have changed; the check is cheap.
        if (row >= static_cast<int>(m_profiles.size()))
            return;
        // The whole profile is replaced, then that row's cells are redrawn from it.
        m_profiles[row] = dialog->Values();
        ShowRow(row);
    });
    dialog->open();
}

void CServerPage2::Delete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString text = QStringLiteral("設定名<%1>のデータを削除してもいいですか？")
                             .arg(FromUtf8(m_profiles[row].setName));
    // The removal itself happens in the callback, so nothing changes while the question is open.
    m_question = zephtal::AskToConfirm(this, text, [this, row] {
        if (row >= static_cast<int>(m_profiles.size()))
            return;
        m_profiles.erase(m_profiles.begin() + row);
        // takeTopLevelItem only detaches the item, so it is deleted here, at the same index just
        // erased from the vector, which keeps the two parallel.
        delete m_list->takeTopLevelItem(row);
        // The selection may have moved or vanished with the removed row, so the buttons are
        // recomputed.
        UpdateButtons();
    });
}
