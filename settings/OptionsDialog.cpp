/*
 * Builds the options dialog from seven pages kept in three parallel forms: m_pages, the stack's
 * widgets and the tree's page items all share the PageIndex index. Each tree item stores a number
 * in Qt::UserRole, either a page's own index or kGroupNumberBase plus its group's first page, and
 * ShowPageOf turns the current item's number back into a stack index and a title. The constructor
 * loads every page once from the store. accept saves all pages and then writes the store, while
 * Apply saves just the page the current tree item names.
 */
#include "settings/OptionsDialog.h"

#include "settings/ChannelPage2.h"
#include "settings/FontPage.h"
#include "settings/KeywordPage.h"
#include "settings/LogPage.h"
#include "settings/ServerPage2.h"
#include "settings/SettingsStore.h"
#include "settings/UserPage.h"
#include "settings/WindowPage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

struct PageEntry {
    const char16_t* group; // set on a group's first page
    const char16_t* text;
};

// Must follow PageIndex; a non-null group opens a new group holding that page and those after it,
// so index 5 starts the network group that holds pages 5 and 6.
const PageEntry kPageEntries[COptionsDialog::PageCount] = {
    {u"環境", u"ユーザ"},     {nullptr, u"ウィンドウ"}, {nullptr, u"フォント"},
    {nullptr, u"キーワード"}, {nullptr, u"ログ"},       {u"ネットワーク", u"サーバ"},
    {nullptr, u"チャンネル"},
};

} // namespace

COptionsDialog::COptionsDialog(CSettingsStore& store, int initialPage, Sources sources,
                               QWidget* parent)
    : QDialog(parent), m_store(store) {
    setWindowTitle(QStringLiteral("オプションの設定"));

    m_pageArea = new QStackedWidget(this);
    // Construction order has to match PageIndex, since a page's stack index and its m_pages index
    // are the same number.
    m_pages = {new CUserPage,
               new CWindowPage,
               new CFontPage,
               new CKeywordPage(std::move(sources.keywordFile)),
               new CLogPage(sources.documentsFolder),
               new CServerPage2,
               new CChannelPage2};
    for (COptionsPage* page : m_pages) {
        m_pageArea->addWidget(page);
        page->Load(m_store);
    }

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("PageTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setFixedWidth(140);
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < PageCount; ++i) {
        if (kPageEntries[i].group)
            group =
                AddItem(nullptr, QString::fromUtf16(kPageEntries[i].group), kGroupNumberBase + i);
        m_pageItems[i] = AddItem(group, QString::fromUtf16(kPageEntries[i].text), i);
    }
    // Seven pages fit at once, so every group stays open.
    m_tree->expandAll();

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("Title"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setFrameShape(QFrame::StyledPanel);
    m_title->setMargin(4);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("適用"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &COptionsDialog::Apply);

    auto* right = new QVBoxLayout;
    right->addWidget(m_title);
    right->addWidget(m_pageArea, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    resize(780, 440);

    // Connected before SelectPage so that the initial selection goes through ShowPageOf.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { ShowPageOf(current); });
    SelectPage(initialPage);
}

void COptionsDialog::SelectPage(int index) {
    // Any out-of-range index, such as -1 or 7, falls back to the user page.
    m_tree->setCurrentItem(m_pageItems[index >= 0 && index < PageCount ? index : UserPage]);
}

QTreeWidgetItem* COptionsDialog::AddItem(QTreeWidgetItem* group, const QString& text, int number) {
    auto* item = group ? new QTreeWidgetItem(group) : new QTreeWidgetItem(m_tree);
    item->setText(0, text);
    item->setData(0, Qt::UserRole, number);
    return item;
}

void COptionsDialog::ShowPageOf(QTreeWidgetItem* item) {
    if (!item)
        return;
    int page = item->data(0, Qt::UserRole).toInt();
    // 105 becomes 5; the title then comes from page 5's item, so a group shows its first page's
    // name, not its own.
    if (page >= kGroupNumberBase)
        page -= kGroupNumberBase;
    m_pageArea->setCurrentIndex(page);
    m_title->setText(m_pageItems[page]->text(0));
}

QString COptionsDialog::Title() const { return m_title->text(); }

int COptionsDialog::CurrentPage() const { return m_pageArea->currentIndex(); }

void COptionsDialog::accept() {
    // A page that refuses its value has said so and kept the old one; the rest still save and
    // the dialog still closes.
    for (COptionsPage* page : m_pages)
        page->Save(m_store);
    // The file is written once, after every page has put its values in.
    m_store.Save();
    QDialog::accept();
}

bool COptionsDialog::Apply() {
    // Resyncs the stack with the tree's current item first, so the page saved is the one the tree
    // names.
    ShowPageOf(m_tree->currentItem());
    return m_pages[CurrentPage()]->Save(m_store);
}
