// The server and channel pages over a real settings store: loaded, changed through their buttons
// and dialogs as the user changes them, and saved back.
#include "settings/ChannelDialog.h"
#include "settings/ChannelPage2.h"
#include "settings/ServerDialog.h"
#include "settings/ServerPage2.h"

#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "settings_ui/DialogDriving.h"

using settings::ServerProfile;

namespace {

// Makes the given top-level row current. A row out of range passes null and clears the current
// item.
void Select(QTreeWidget* list, int row) { list->setCurrentItem(list->topLevelItem(row)); }

// Collects one column's text from each top-level row in order, so a whole list can be compared at
// once.
QStringList RowTexts(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// Base fixture holding a temporary folder and a store on Chat.conf inside it. The folder is
// declared first because the store's path is built from it.
class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    CSettingsStore store{dir.path() + "/Chat.conf"};
};

// ---- Server page ---------------------------------------------------------------------------

class ServerPageTest : public StoreTest {
protected:
    // Three profiles are stored, the second without a password. The page is loaded and shown so
    // that button enabling and the dialogs behave as on screen.
    void SetUp() override {
        settings::WriteServerProfiles(
            store, {
                       {std::string("一番"), "a.example", 6661, "ua", "na", "pa"},
                       {std::string("二番"), "b.example", 6662, "ub", "nb", ""},
                       {std::string("三番"), "c.example", 6663, "uc", "nc", "pc"},
                   });
        page.Load(store);
        page.show();
    }
    CServerPage2 page;
};

TEST_F(ServerPageTest, LoadShowsEveryProfileWithTheLastRowSelected) {
    QTreeWidget* list = page.List();
    // Six columns. After Load, the last row, index 2, is the only selected one.
    ASSERT_EQ(list->columnCount(), 6);
    QStringList headings;
    for (int i = 0; i < 6; ++i)
        headings << list->headerItem()->text(i);
    EXPECT_EQ(headings, QStringList({"設定名", "ホスト名", "ポート番号", "ユーザネーム",
                                     "ニックネーム", "パスワード"}));
    EXPECT_EQ(RowTexts(list, CServerPage2::SetNameColumn), QStringList({"一番", "二番", "三番"}));
    EXPECT_EQ(RowTexts(list, CServerPage2::PortColumn), QStringList({"6661", "6662", "6663"}));
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first(), list->topLevelItem(2));
}

TEST_F(ServerPageTest, PasswordColumnShowsAMaskAndNeverThePassword) {
    QTreeWidget* list = page.List();
    // Every cell of every row is checked, so neither stored password text may appear in any
    // column.
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        for (int column = 0; column < list->columnCount(); ++column)
            for (const char* password : {"pa", "pc"})
                EXPECT_FALSE(list->topLevelItem(row)->text(column).contains(password))
                    << row << "/" << column;
    const QStringList masks = RowTexts(list, CServerPage2::PasswordColumn);
    EXPECT_FALSE(masks[0].isEmpty());
    // Row 1 has an empty password, so its cell stays empty rather than showing a mask.
    EXPECT_TRUE(masks[1].isEmpty()) << "no password, nothing to mask";
    // The mask does not give away the length either.
    EXPECT_EQ(masks[0], masks[2]);
}

TEST_F(ServerPageTest, DeletingTheSecondOfThreeRenumbersAndClearsProfileThree) {
    Select(page.List(), 1);
    Click(page, "Delete");
    ASSERT_NE(page.OpenQuestion(), nullptr);
    // The question names the profile about to go. Ok removes row 1, leaving the first and third.
    EXPECT_EQ(page.OpenQuestion()->text(), "設定名<二番>のデータを削除してもいいですか？");
    Answer(page.OpenQuestion(), QMessageBox::Ok);
    EXPECT_EQ(RowTexts(page.List(), CServerPage2::SetNameColumn), QStringList({"一番", "三番"}));

    // Save writes two profiles, and the old third moves to slot 2 with its host, port and
    // password. Slot 3's keys then read empty and 0 instead of the defaults "x" and -1, so they
    // were written blank.
    page.Save(store);
    const std::vector<ServerProfile> stored = settings::ReadServerProfiles(store);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].setName, std::string("一番"));
    EXPECT_EQ(stored[1].setName, std::string("三番"));
    EXPECT_EQ(stored[1].host, "c.example");
    EXPECT_EQ(stored[1].port, 6663);
    EXPECT_EQ(stored[1].password, "pc");
    EXPECT_EQ(store.GetString(settings::ServerSetNameKey(3), "x"), "");
    EXPECT_EQ(store.GetString(settings::ServerHostKey(3), "x"), "");
    EXPECT_EQ(store.GetString(settings::ServerPasswordKey(3), "x"), "");
    EXPECT_EQ(store.GetInt(settings::ServerPortKey(3), -1), 0);
}

TEST_F(ServerPageTest, CancellingTheDeleteQuestionKeepsTheRow) {
    Select(page.List(), 0);
    Click(page, "Delete");
    ASSERT_NE(page.OpenQuestion(), nullptr);
    EXPECT_EQ(page.OpenQuestion()->button(QMessageBox::Cancel)->text(),
              QStringLiteral("キャンセル"));
    Answer(page.OpenQuestion(), QMessageBox::Cancel);
    // Profiles returns the page's in-memory list, which still holds three after Cancel.
    EXPECT_EQ(page.Profiles().size(), 3u);
    page.Save(store);
    EXPECT_EQ(settings::ReadServerProfiles(store).size(), 3u);
}

TEST_F(ServerPageTest, EditingReplacesTheRowAndKeepsTheLength) {
    Select(page.List(), 0);
    Click(page, "Edit");
    // The dialog opens on its edit tab, filled from row 0. Ok replaces that row in place, so the
    // count stays 3.
    CServerDialog* d = page.OpenDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QTabWidget*>()->tabText(0), "編集");
    EXPECT_EQ(d->findChild<QLineEdit*>("Port")->text(), "6661");
    d->findChild<QLineEdit*>("Host")->setText("z.example");
    d->findChild<QLineEdit*>("Port")->setText("7000");
    PressOk(d);

    EXPECT_EQ(RowTexts(page.List(), CServerPage2::HostColumn),
              QStringList({"z.example", "b.example", "c.example"}));
    EXPECT_EQ(page.List()->topLevelItem(0)->text(CServerPage2::PortColumn), "7000");
    page.Save(store);
    const std::vector<ServerProfile> stored = settings::ReadServerProfiles(store);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].host, "z.example");
    EXPECT_EQ(stored[0].port, 7000);
    EXPECT_EQ(stored[0].password, "pa") << "the unseen password survives the edit";
}

TEST_F(ServerPageTest, CancelledEditChangesNothing) {
    Select(page.List(), 1);
    Click(page, "Edit");
    ASSERT_NE(page.OpenDialog(), nullptr);
    page.OpenDialog()->findChild<QLineEdit*>("Host")->setText("z.example");
    // reject discards the typed host, and row 1 keeps b.example.
    page.OpenDialog()->reject();
    EXPECT_EQ(page.Profiles()[1].host, "b.example");
}

TEST_F(ServerPageTest, AddAppendsASelectedRowThatIsSaved) {
    Click(page, "Add");
    // The add dialog starts with an empty name and port 6667. Ok appends the new profile as row 3
    // and selects it, and it is saved with that default port.
    CServerDialog* d = page.OpenDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QTabWidget*>()->tabText(0), "追加");
    EXPECT_EQ(d->findChild<QLineEdit*>("SetName")->text(), "");
    EXPECT_EQ(d->findChild<QLineEdit*>("Port")->text(), "6667");
    d->findChild<QLineEdit*>("SetName")->setText("四番");
    d->findChild<QLineEdit*>("Host")->setText("d.example");
    PressOk(d);

    ASSERT_EQ(page.List()->topLevelItemCount(), 4);
    EXPECT_EQ(page.List()->selectedItems().value(0), page.List()->topLevelItem(3));
    page.Save(store);
    const std::vector<ServerProfile> stored = settings::ReadServerProfiles(store);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[3].setName, std::string("四番"));
    EXPECT_EQ(stored[3].port, 6667);
}

// The connect-at-start switch and the channel list go through the page into the file, and a
// fresh store on that file reads them back.
TEST_F(ServerPageTest, ConnectAtStartAndChannelsReachTheFile) {
    Select(page.List(), 1);
    Click(page, "Edit");
    CServerDialog* d = page.OpenDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->findChild<QCheckBox*>("ConnectAtStart")->isChecked());
    EXPECT_EQ(d->findChild<QLineEdit*>("Channels")->text(), "");
    d->findChild<QCheckBox*>("ConnectAtStart")->setChecked(true);
    // "zephtal" has no leading '#'. The stored list comes back as "#雑談" and "#zephtal", split at
    // the comma with the space dropped and a '#' added.
    d->findChild<QLineEdit*>("Channels")->setText(QStringLiteral("#雑談, zephtal"));
    PressOk(d);
    page.Save(store);
    // Writes the file so that the fresh store below reads from disk.
    store.Save();

    CSettingsStore fresh(store.FilePath());
    fresh.Load();
    const std::vector<ServerProfile> stored = settings::ReadServerProfiles(fresh);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_FALSE(stored[0].connectAtStart);
    EXPECT_TRUE(stored[1].connectAtStart);
    EXPECT_EQ(stored[1].channels, (std::vector<std::string>{std::string("#雑談"), "#zephtal"}));
    EXPECT_TRUE(stored[2].channels.empty());
    // Connect-at-start entries are reported by slot number: row 1 is slot 2, so the result is {2}.
    EXPECT_EQ(settings::ServersToConnectAtStart(fresh), std::vector<int>{2});

    // Loaded again, the page opens the dialog with them.
    CServerPage2 again;
    again.Load(fresh);
    Select(again.List(), 1);
    Click(again, "Edit");
    ASSERT_NE(again.OpenDialog(), nullptr);
    EXPECT_TRUE(again.OpenDialog()->findChild<QCheckBox*>("ConnectAtStart")->isChecked());
    // Reopened, the dialog shows the channels joined with ", ".
    EXPECT_EQ(again.OpenDialog()->findChild<QLineEdit*>("Channels")->text(), "#雑談, #zephtal");
}

TEST_F(ServerPageTest, EditAndDeleteNeedASelection) {
    auto* edit = page.findChild<QPushButton*>("Edit");
    auto* del = page.findChild<QPushButton*>("Delete");
    EXPECT_TRUE(edit->isEnabled());
    page.List()->clearSelection();
    // Clearing the selection disables Edit and Delete. Calling them directly afterwards opens
    // neither a dialog nor a question.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    // Reached some other way, they still do nothing without a row.
    page.Edit();
    page.Delete();
    EXPECT_EQ(page.OpenDialog(), nullptr);
    EXPECT_EQ(page.OpenQuestion(), nullptr);
}

TEST_F(StoreTest, EmptyServerListSavesOnlyTheClearedFirstProfile) {
    CServerPage2 page;
    page.Load(store);
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page.findChild<QPushButton*>("Delete")->isEnabled());
    // With no rows, Save writes slot 1's name as empty. Slot 2 stays absent and reads the default
    // "x".
    page.Save(store);
    EXPECT_EQ(store.GetString(settings::ServerSetNameKey(1), "x"), "");
    EXPECT_EQ(store.GetString(settings::ServerSetNameKey(2), "x"), "x");
}

// ---- Channel page --------------------------------------------------------------------------

class ChannelPageTest : public StoreTest {
protected:
    void SetUp() override {
        // Three stored channels, loaded and shown before each test.
        settings::WriteStoredChannels(store, {std::string("#雑談"), "#help", "#dev"});
        page.Load(store);
        page.show();
    }
    CChannelPage2 page;
};

TEST_F(ChannelPageTest, DeleteThenAddThenSaveWritesTheListInOrder) {
    EXPECT_EQ(page.List()->headerItem()->text(0), "チャンネル名");
    EXPECT_EQ(RowTexts(page.List(), 0), QStringList({"#雑談", "#help", "#dev"}));

    Select(page.List(), 0);
    Click(page, "Delete");
    ASSERT_NE(page.OpenQuestion(), nullptr);
    EXPECT_EQ(page.OpenQuestion()->text(), "チャンネル<#雑談>を削除してもいいですか？");
    // Ok removes #雑談, so the Add that follows appends at row 2 and leaves it selected.
    Answer(page.OpenQuestion(), QMessageBox::Ok);

    Click(page, "Add");
    ASSERT_NE(page.OpenDialog(), nullptr);
    EXPECT_EQ(page.OpenDialog()->findChild<QTabWidget*>()->tabText(0), "追加");
    page.OpenDialog()->NameField()->setText("#新規");
    PressOk(page.OpenDialog());
    EXPECT_EQ(page.List()->selectedItems().value(0), page.List()->topLevelItem(2));

    // Save writes the rows in list order into slots 1 to 3, and slot 4 reads empty instead of "x",
    // which marks where the run ends.
    page.Save(store);
    EXPECT_EQ(settings::ReadStoredChannels(store),
              (std::vector<std::string>{"#help", "#dev", std::string("#新規")}));
    EXPECT_EQ(store.GetString(settings::ChannelKey(4), "x"), "");
}

TEST_F(ChannelPageTest, CancellingTheDeleteQuestionKeepsTheList) {
    Select(page.List(), 1);
    Click(page, "Delete");
    // Cancel leaves all three rows in place, and all three are saved.
    Answer(page.OpenQuestion(), QMessageBox::Cancel);
    EXPECT_EQ(RowTexts(page.List(), 0), QStringList({"#雑談", "#help", "#dev"}));
    page.Save(store);
    EXPECT_EQ(settings::ReadStoredChannels(store).size(), 3u);
}

TEST_F(ChannelPageTest, EditingReplacesTheNameAndKeepsTheLength) {
    Select(page.List(), 1);
    Click(page, "Edit");
    ASSERT_NE(page.OpenDialog(), nullptr);
    EXPECT_EQ(page.OpenDialog()->NameField()->text(), "#help");
    // Ok replaces row 1's name in place, so the list keeps its length of 3.
    page.OpenDialog()->NameField()->setText("#support");
    PressOk(page.OpenDialog());
    EXPECT_EQ(RowTexts(page.List(), 0), QStringList({"#雑談", "#support", "#dev"}));
    page.Save(store);
    EXPECT_EQ(settings::ReadStoredChannels(store),
              (std::vector<std::string>{std::string("#雑談"), "#support", "#dev"}));
}

// Deleting the last rows must end the stored run even where the old list went further.
TEST_F(ChannelPageTest, ShorterListEndsTheStoredRun) {
    // Deleting row 0 twice removes #雑談 and then #help. After Save only #dev is read back, although
    // slot 3 held #dev before.
    for (int i = 0; i < 2; ++i) {
        Select(page.List(), 0);
        Click(page, "Delete");
        Answer(page.OpenQuestion(), QMessageBox::Ok);
    }
    page.Save(store);
    EXPECT_EQ(settings::ReadStoredChannels(store), (std::vector<std::string>{"#dev"}));
}

} // namespace
