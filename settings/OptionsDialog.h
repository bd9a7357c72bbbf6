// The options dialog: a tree of page names on the left, the chosen page on the right. Every
// page loads from the settings when the dialog opens; OK saves every page and writes the
// settings file, Apply saves only the page on view and leaves the file to a later OK or to
// the program's exit. A new dialog is made for each opening, so each opening starts from
// what is stored.
#pragma once

#include <QDialog>

#include <array>
#include <string>

class COptionsPage;
class CSettingsStore;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class COptionsDialog : public QDialog {
public:
    enum PageIndex {
        UserPage,
        WindowPage,
        FontPage,
        KeywordPage,
        LogPage,
        ServerPage,
        ChannelPage,
        PageCount
    };
    // A group's item carries this plus the index of its first page; a page's item its index.
    static constexpr int kGroupNumberBase = 100;

    // Where the pages that are not settings find their data.
    struct Sources {
        std::string keywordFile = "Keyword.txt";
        QString documentsFolder; // the log page's folder while none is stored
    };

    COptionsDialog(CSettingsStore& store, int initialPage, Sources sources,
                   QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_tree; }
    QString Title() const;
    COptionsPage* Page(int index) const { return m_pages[index]; }
    // The index of the page on view.
    int CurrentPage() const;
    // Selects the page's item in the tree, which shows the page; an index outside 0-6 shows the
    // first page.
    void SelectPage(int index);

    void accept() override;
    // Saves the page on view into the settings; false when the page refused its value.
    bool Apply();

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* group, const QString& text, int number);
    void ShowPageOf(QTreeWidgetItem* item);

    CSettingsStore& m_store;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_pageArea = nullptr;
    std::array<COptionsPage*, PageCount> m_pages{};
    std::array<QTreeWidgetItem*, PageCount> m_pageItems{};
};
