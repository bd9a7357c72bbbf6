#include "settings/KeywordPage.h"

#include "logs/Keywords.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "settings/DialogParts.h"
#include "settings/KeywordDialog.h"
#include "settings/SettingsSchema.h"
#include "views/QtText.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using zephtal::FromUtf8;

namespace {

// The item keeps the keyword's text as it was read or typed; the list only shows it.
constexpr int kBytesRole = Qt::UserRole;

std::string KeywordOf(const QTreeWidgetItem* item) {
    return item->data(CKeywordPage::KeywordColumn, kBytesRole).toByteArray().toStdString();
}

// In the order of the Shift_JIS the file holds, so the file is written as it always was.
// std::string compares as unsigned bytes, which is the Shift_JIS code order. Only whole ASCII
// letters are taken as capitals, never a Shift_JIS trail byte.
bool SortsBefore(const std::string& a, const std::string& b) {
    const std::string upperA = zephtal::Utf8ToSjis(zephtal::UpperAscii(a));
    const std::string upperB = zephtal::Utf8ToSjis(zephtal::UpperAscii(b));
    if (upperA != upperB)
        return upperA < upperB;
    const std::string sjisA = zephtal::Utf8ToSjis(a);
    const std::string sjisB = zephtal::Utf8ToSjis(b);
    if (sjisA != sjisB)
        return sjisA < sjisB;
    return a < b; // two keywords Shift_JIS cannot tell apart
}

} // namespace

CKeywordPage::CKeywordPage(std::string keywordFile, QWidget* parent)
    : COptionsPage(parent), m_file(std::move(keywordFile)) {
    m_list =
        zephtal::MakeReportList(this, {{u"キーワード", 100}, {u"カラー", 100}, {u"メモ", 150}});
    m_list->setObjectName(QStringLiteral("Keywords"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* add = zephtal::AddButton(buttons, "Add", QStringLiteral("追加"));
    // Keywords have nothing to edit but their text, which delete and add cover.
    zephtal::AddButton(buttons, "Edit", QStringLiteral("編集"))->hide();
    m_delete = zephtal::AddButton(buttons, "Delete", QStringLiteral("削除"));
    connect(add, &QPushButton::clicked, this, &CKeywordPage::Add);
    connect(m_delete, &QPushButton::clicked, this, &CKeywordPage::Delete);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CKeywordPage::UpdateButtons);

    m_ownNick = new QCheckBox(QStringLiteral("自分のニックネームもキーワードにする"), this);
    m_ownNick->setObjectName(QStringLiteral("OwnNickKeyword"));
    m_fileNote = new QLabel(
        QStringLiteral("保存先: %1").arg(QDir::toNativeSeparators(FromUtf8(m_file))), this);
    m_fileNote->setObjectName(QStringLiteral("KeywordFile"));
    m_fileNote->setWordWrap(true);
    m_fileNote->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_ownNick);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    layout->addWidget(m_fileNote);
    UpdateButtons();
}

void CKeywordPage::Load(const CSettingsStore& store) {
    m_ownNick->setChecked(settings::Get(store, settings::OwnNickKeyword) != 0);
    m_list->clear();
    CKeywordList file(m_file);
    file.Load();
    for (const std::string& keyword : file.Keywords())
        Insert(keyword);
    UpdateButtons();
}

bool CKeywordPage::Save(CSettingsStore& store) {
    settings::Set(store, settings::OwnNickKeyword, m_ownNick->isChecked() ? 1 : 0);
    // Nothing the user could do about an unwritable file here; the old file stays whole.
    CKeywordList::Save(m_file, Keywords());
    return true;
}

std::vector<std::string> CKeywordPage::Keywords() const {
    std::vector<std::string> keywords;
    keywords.reserve(std::size_t(m_list->topLevelItemCount()));
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        keywords.push_back(KeywordOf(m_list->topLevelItem(row)));
    return keywords;
}

// The new item goes after any equal ones and comes in selected.
void CKeywordPage::Insert(const std::string& keyword) {
    int low = 0;
    int high = m_list->topLevelItemCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (SortsBefore(keyword, KeywordOf(m_list->topLevelItem(middle))))
            high = middle;
        else
            low = middle + 1;
    }
    auto* item = new QTreeWidgetItem;
    item->setText(KeywordColumn, FromUtf8(keyword));
    item->setData(KeywordColumn, kBytesRole, QByteArray::fromStdString(keyword));
    m_list->insertTopLevelItem(low, item);
    m_list->setCurrentItem(item);
    m_list->scrollToItem(item);
    UpdateButtons();
}

int CKeywordPage::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void CKeywordPage::UpdateButtons() { m_delete->setEnabled(SelectedRow() >= 0); }

void CKeywordPage::Add() {
    m_dialog = new CKeywordDialog(this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    CKeywordDialog* dialog = m_dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] { Insert(dialog->Keyword()); });
    dialog->open();
}

void CKeywordPage::Delete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    const std::string keyword = KeywordOf(m_list->topLevelItem(row));
    const QString text =
        QStringLiteral("キーワード<%1>を削除してもいいですか？").arg(FromUtf8(keyword));
    m_question = zephtal::AskToConfirm(this, text, [this, row, keyword] {
        // The question is window-modal, so the row should still hold the keyword; a reload
        // behind it must not cost another keyword.
        if (row >= m_list->topLevelItemCount() || KeywordOf(m_list->topLevelItem(row)) != keyword)
            return;
        delete m_list->takeTopLevelItem(row);
        UpdateButtons();
    });
}
