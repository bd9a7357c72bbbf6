// The keyword page over a real keyword file: the list keeps itself in Shift_JIS order, adds and
// deletes through its non-blocking dialog and question, and rewrites the file only on Save.
#include "settings/KeywordPage.h"
#include "settings/KeywordDialog.h"

#include "platform/ShiftJis.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "settings_ui/DialogDriving.h"

#include <string>
#include <vector>

namespace {

// The keyword column of every top-level row, top to bottom.
QStringList Shown(const QTreeWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(CKeywordPage::KeywordColumn);
    return texts;
}

QString Selected(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QStringLiteral("<none>") : selected.first()->text(0);
}

// The file's bytes for the keywords: Shift_JIS lines ending in CR LF.
std::string Lines(const std::vector<std::string>& keywords) {
    // Every keyword gets CR LF, the last one included; an empty list gives no bytes.
    std::string bytes;
    for (const std::string& k : keywords)
        bytes += zephtal::Utf8ToSjis(k) + "\r\n";
    return bytes;
}

// The keyword file and the settings file live in one temporary directory; the page is built with
// the keyword file's path.
class KeywordPageTest : public ::testing::Test {
protected:
    // Writes raw bytes; the file is closed when the QFile goes out of scope, before any Load reads
    // it.
    void Write(const std::string& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    // "<missing>" tells a file that cannot be opened apart from an empty one, which reads as "".
    std::string Read() const {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }
    // The file is written before Load because Load reads the keyword list from the file, not from
    // the store.
    void Open(const std::string& bytes) {
        Write(bytes);
        page.Load(store);
        page.show();
    }
    // Selects the row showing the keyword, presses Delete, and answers the question the page puts
    // up.
    void Delete(const QString& keyword, QMessageBox::StandardButton answer) {
        const int row = Shown(page.List()).indexOf(keyword);
        ASSERT_GE(row, 0) << keyword.toStdString();
        page.List()->setCurrentItem(page.List()->topLevelItem(row));
        Click(page, "Delete");
        ASSERT_NE(page.OpenQuestion(), nullptr);
        Answer(page.OpenQuestion(), answer);
    }
    // Add opens the page's non-blocking dialog; the keyword is typed in and OK is pressed.
    void AddThroughDialog(const QString& keyword) {
        Click(page, "Add");
        ASSERT_NE(page.OpenDialog(), nullptr);
        page.OpenDialog()->KeywordField()->setText(keyword);
        PressOk(page.OpenDialog());
    }

    // path and store are built from dir and page from path, so the declaration order here is what
    // makes them valid.
    QTemporaryDir dir;
    std::string path = (dir.path() + "/Keyword.txt").toStdString();
    // Only the own-nick switch is a setting; the list is the file's.
    CSettingsStore store{dir.path() + "/Chat.conf"};
    CKeywordPage page{path};
};

// The Edit button exists but stays hidden.
TEST_F(KeywordPageTest, ListHasTheThreeColumnsAndRowSelection) {
    Open("");
    QTreeWidget* list = page.List();
    EXPECT_EQ(list->objectName(), "Keywords");
    ASSERT_EQ(list->columnCount(), 3);
    const char* const headings[] = {"キーワード", "カラー", "メモ"};
    const int widths[] = {100, 100, 150};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->headerItem()->text(i), headings[i]);
        EXPECT_EQ(list->header()->sectionSize(i), widths[i]) << i;
    }
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    auto* edit = page.findChild<QPushButton*>("Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isHidden());
}

// The own nickname's switch: on when nothing is stored, and written back as the user leaves it;
// the page names the file it edits.
TEST_F(KeywordPageTest, TheOwnNickSwitchLoadsAndSavesTheSettingAndTheFileIsNamed) {
    Open("");
    QCheckBox* own = page.OwnNickSwitch();
    EXPECT_EQ(own->text(), "自分のニックネームもキーワードにする");
    EXPECT_TRUE(own->isVisible());
    EXPECT_TRUE(own->isChecked()) << "on by default";
    EXPECT_TRUE(page.FileNote()->isVisible());
    EXPECT_TRUE(page.FileNote()->text().contains(QString::fromStdString(path)))
        << page.FileNote()->text().toStdString();
    // Each pass saves one state, flips the box, and reloads, so the checked state after Load can
    // only have come from the store (1 for on, 0 for off).
    for (const bool on : {false, true}) {
        own->setChecked(on);
        EXPECT_TRUE(page.Save(store));
        EXPECT_EQ(store.GetInt(settings::OwnNickKeyword.name, -1), on ? 1 : 0);
        own->setChecked(!on);
        page.Load(store);
        EXPECT_EQ(own->isChecked(), on) << "loaded back";
    }
}

// Upper-cased single-byte letters, then the bytes: "a_" after "ab" only when letters are taken as
// capitals ('_' lies between 'Z' and 'a'); ヂ (83 61) after ィ (83 42) only when its trail byte is
// left alone; ｱ (B1) before 漾 (E0 40) only in Shift_JIS order, not in Unicode's.
TEST_F(KeywordPageTest, UnorderedFileLoadsInOrderAndIsRewrittenSoWithCrLf) {
    // abc, 漾, a_, (empty), ヂ, ABD, ｱ (LF only), ABC, ィ, あ, ab (no line end)
    const std::string file = "abc\r\n\xE0\x40\r\na_\r\n\r\n\x83\x61\r\nABD\r\n\xB1\nABC\r\n"
                             "\x83\x42\r\n\x82\xA0\r\nab";
    // Eleven lines give ten keywords: lines ending in LF only or without any line end are read,
    // and the empty line is not listed.
    Open(file);
    const QStringList order = {"ab", "ABC", "abc", "ABD", "a_", "あ", "ィ", "ヂ", "ｱ", "漾"};
    EXPECT_EQ(Shown(page.List()), order);
    EXPECT_EQ(Selected(page.List()), "ab") << "the last line read";
    EXPECT_EQ(Read(), file) << "loading leaves the file alone";

    // Save writes the sorted list, each line with CR LF, including the line that had LF only and
    // the last line that had none.
    EXPECT_TRUE(page.Save(store));
    EXPECT_EQ(Read(),
              "ab\r\nABC\r\nabc\r\nABD\r\na_\r\n\x82\xA0\r\n\x83\x42\r\n\x83\x61\r\n\xB1\r\n"
              "\xE0\x40\r\n");
}

TEST_F(KeywordPageTest, DeleteAsksFirstAndTheFileChangesOnlyOnSave) {
    const std::string file = Lines({"alpha", "鯖", "beta"});
    Open(file);
    // A cancelled delete keeps the keyword; 鯖 sorts after the single-byte keywords.
    Delete("鯖", QMessageBox::Cancel);
    EXPECT_EQ(Shown(page.List()), QStringList({"alpha", "beta", "鯖"}));

    // After sorting, row 2 is 鯖.
    page.List()->setCurrentItem(page.List()->topLevelItem(2));
    Click(page, "Delete");
    QMessageBox* question = page.OpenQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "キーワード<鯖>を削除してもいいですか？");
    EXPECT_EQ(question->windowTitle(), "Zephtal");
    EXPECT_EQ(question->button(QMessageBox::Cancel)->text(), "キャンセル");
    // The question is a child of the page, so it closes with it.
    EXPECT_EQ(question->parent(), &page);
    Answer(question, QMessageBox::Ok);
    EXPECT_EQ(Shown(page.List()), QStringList({"alpha", "beta"}));
    // The row is gone from the list, but the file still holds it until Save.
    EXPECT_EQ(Read(), file);

    page.Save(store);
    EXPECT_EQ(Read(), Lines({"alpha", "beta"}));
}

TEST_F(KeywordPageTest, DeleteIsEnabledExactlyWhileAKeywordIsSelected) {
    Open(Lines({"one", "two"}));
    auto* del = page.findChild<QPushButton*>("Delete");
    ASSERT_NE(del, nullptr);
    // Delete is enabled exactly when some row is selected.
    const auto follows = [&] {
        EXPECT_EQ(del->isEnabled(), !page.List()->selectedItems().isEmpty());
    };
    // Enabled right after opening, because loading selects a row.
    EXPECT_TRUE(del->isEnabled());
    page.List()->clearSelection();
    EXPECT_FALSE(del->isEnabled());
    // Called directly with nothing selected, Delete puts up no question.
    page.Delete();
    EXPECT_EQ(page.OpenQuestion(), nullptr) << "nothing to delete";
    page.List()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(del->isEnabled());
    Delete("one", QMessageBox::Ok);
    follows();
    Delete("two", QMessageBox::Ok);
    EXPECT_FALSE(del->isEnabled());
    // An added keyword is selected, which enables Delete again.
    AddThroughDialog("three");
    EXPECT_TRUE(del->isEnabled());
}

TEST_F(KeywordPageTest, AddedKeywordsLandInOrderSelectedAndAreTakenAsTyped) {
    Open(Lines({"apple", "cherry"}));
    // Keywords are taken as typed: duplicates are kept, a single blank is accepted and sorts
    // first, and "APPLE" goes before "apple".
    const struct {
        const char* typed;
        QStringList shown;
    } cases[] = {
        {"Banana", {"apple", "Banana", "cherry"}},
        {"APPLE", {"APPLE", "apple", "Banana", "cherry"}},
        {"apple", {"APPLE", "apple", "apple", "Banana", "cherry"}},
        {" ", {" ", "APPLE", "apple", "apple", "Banana", "cherry"}},
        {"桜", {" ", "APPLE", "apple", "apple", "Banana", "cherry", "桜"}},
    };
    for (const auto& c : cases) {
        AddThroughDialog(QString::fromUtf8(c.typed));
        EXPECT_EQ(Shown(page.List()), c.shown) << c.typed;
        EXPECT_EQ(Selected(page.List()), c.typed);
    }
    page.Save(store);
    EXPECT_EQ(Read(), Lines({" ", "APPLE", "apple", "apple", "Banana", "cherry", "桜"}));
    // Reloading reads seven keywords, so the blank-only keyword survives the round trip, unlike an
    // empty line.
    page.Load(store);
    EXPECT_EQ(page.List()->topLevelItemCount(), 7);
}

// The dialog stays open over the page with its message up; the list and the file stay as they
// were until a keyword is typed.
TEST_F(KeywordPageTest, EmptyKeywordIsRefusedAndTheDialogStays) {
    Open(Lines({"one"}));
    Click(page, "Add");
    CKeywordDialog* dialog = page.OpenDialog();
    ASSERT_NE(dialog, nullptr);
    PressOk(dialog);
    // A refused OK keeps the same dialog open, with result Rejected.
    ASSERT_EQ(page.OpenDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    QMessageBox* message = dialog->LastMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "キーワードが入力されていません。");
    EXPECT_EQ(message->windowTitle(), "Zephtal");
    EXPECT_EQ(message->icon(), QMessageBox::Warning);
    EXPECT_EQ(dialog->focusWidget(), dialog->KeywordField());
    EXPECT_EQ(Shown(page.List()), QStringList({"one"}));

    PressOk(dialog);
    EXPECT_FALSE(message->isVisible()) << "the second refusal takes the first one's place";
    // The latest refusal is answered before a keyword is typed.
    Answer(dialog->LastMessage(), QMessageBox::Ok);
    dialog->KeywordField()->setText(QStringLiteral("two"));
    PressOk(dialog);
    EXPECT_EQ(Shown(page.List()), QStringList({"one", "two"}));
    page.Save(store);
    EXPECT_EQ(Read(), Lines({"one", "two"}));
}

// Cancel with text already typed adds nothing.
TEST_F(KeywordPageTest, CancelledAddChangesNothing) {
    Open(Lines({"one"}));
    Click(page, "Add");
    ASSERT_NE(page.OpenDialog(), nullptr);
    page.OpenDialog()->KeywordField()->setText("two");
    page.OpenDialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(Shown(page.List()), QStringList({"one"}));
}

TEST_F(KeywordPageTest, MissingFileIsCreatedEmptyAndShowsAnEmptyList) {
    // No file is written first, so Load creates an empty one: Read gives "" and not "<missing>".
    page.Load(store);
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page.findChild<QPushButton*>("Delete")->isEnabled());
}

// The keyword file's folder does not exist; Save still returns true and puts up no message box on
// the page.
TEST(KeywordPageUnwritableTest, SaveSkipsAFileThatCannotBeWritten) {
    QTemporaryDir dir;
    CSettingsStore store(dir.path() + "/Chat.conf");
    CKeywordPage page((dir.path() + "/no such folder/Keyword.txt").toStdString());
    page.Load(store);
    // Add() called directly opens the same dialog the Add button does.
    page.Add();
    page.OpenDialog()->KeywordField()->setText("kept");
    PressOk(page.OpenDialog());
    EXPECT_TRUE(page.Save(store));
    EXPECT_EQ(page.findChild<QMessageBox*>(), nullptr);
}

TEST(KeywordDialogTest, OneTabWithAJapaneseFriendlyFieldTakenAsTyped) {
    CKeywordDialog d;
    d.open();
    EXPECT_EQ(d.windowTitle(), "キーワードの追加");
    auto* tabs = d.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "キーワード");
    QLineEdit* field = d.findChild<QLineEdit*>("Keyword");
    ASSERT_EQ(field, d.KeywordField());
    auto* label = qobject_cast<QLabel*>(d.findChild<QFormLayout*>()->labelForField(field));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "キーワード");
    EXPECT_TRUE(field->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(),
              "キャンセル");

    // The keyword keeps its surrounding blanks, unlike the server dialog's port field, which trims
    // them.
    field->setText(QStringLiteral(" 日本語 "));
    PressOk(&d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Keyword(), std::string(" 日本語 "));
}

} // namespace
