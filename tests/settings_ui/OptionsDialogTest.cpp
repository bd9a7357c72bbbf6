// The options dialog over a real settings store and file: which page shows for which tree item,
// what OK, Apply and Cancel write to the store and to the file, and the small pages it holds.
#include "settings/OptionsDialog.h"

#include "platform/Utf8.h"
#include "settings/ChannelPage2.h"
#include "settings/LogPage.h"
#include "settings/ServerPage2.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "settings/UserPage.h"
#include "settings/WindowPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class OptionsDialogTest : public ::testing::Test {
protected:
    // Builds the dialog over the fixture store, opened at the given page index, with a keyword
    // file and a documents folder that both lie inside the temporary folder. It is shown at once
    // so that the tests can assert which pages are visible.
    std::unique_ptr<COptionsDialog> Open(int page) {
        COptionsDialog::Sources sources;
        sources.keywordFile = dir.filePath("Keyword.txt").toStdString();
        sources.documentsFolder = dir.filePath("書類");
        auto dialog = std::make_unique<COptionsDialog>(store, page, sources);
        dialog->show();
        return dialog;
    }
    // Clicks the standard button through the button box, so the dialog reacts exactly as it would
    // to a user's click. The dialog must hold a button box containing that button.
    static void Press(COptionsDialog& dialog, QDialogButtonBox::StandardButton which) {
        dialog.findChild<QDialogButtonBox*>()->button(which)->click();
    }
    // What the settings file holds now, read as the next start of the program would.
    std::unique_ptr<CSettingsStore> FileContents() {
        // A second store on the same path, loaded from disk, sees only what has been written to
        // the file, not what sits unsaved in the fixture store.
        auto stored = std::make_unique<CSettingsStore>(store.FilePath());
        stored->Load();
        return stored;
    }
    // Searches the whole tree, children included, for an exact text match. It returns the first
    // match, or null when no item carries that text.
    static QTreeWidgetItem* ItemOf(QTreeWidget* tree, const QString& text) {
        const QList<QTreeWidgetItem*> found =
            tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Declared before the store because the store's initializer calls dir.filePath, and members
    // are built in declaration order. The folder and its files are removed when the fixture is
    // destroyed, so no test sees another test's files.
    QTemporaryDir dir;
    CSettingsStore store{dir.filePath("Chat.conf")};
};

TEST_F(OptionsDialogTest, OpensOnTheCallersPageAndGroupItemsStandForTheirFirstPage) {
    // Each case pairs a starting page index with the tree label that must be current and a check
    // that the page widget has the expected concrete class.
    const struct {
        int initialPage;
        const char* treeText;
        bool (*isThePage)(COptionsPage*);
    } cases[] = {
        {COptionsDialog::UserPage, "ユーザ",
         [](COptionsPage* p) { return dynamic_cast<CUserPage*>(p) != nullptr; }},
        {COptionsDialog::ServerPage, "サーバ",
         [](COptionsPage* p) { return dynamic_cast<CServerPage2*>(p) != nullptr; }},
        {COptionsDialog::ChannelPage, "チャンネル",
         [](COptionsPage* p) { return dynamic_cast<CChannelPage2*>(p) != nullptr; }},
    };
    // For each starting page a fresh dialog is opened, and the tree selection, the title and
    // CurrentPage must all agree with the requested page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.treeText);
        auto dialog = Open(c.initialPage);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("オプションの設定"));
        ASSERT_NE(dialog->Tree()->currentItem(), nullptr);
        EXPECT_EQ(dialog->Tree()->currentItem()->text(0), QString::fromUtf8(c.treeText));
        EXPECT_EQ(dialog->Title(), QString::fromUtf8(c.treeText));
        EXPECT_EQ(dialog->CurrentPage(), c.initialPage);
        COptionsPage* page = dialog->Page(c.initialPage);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(c.isThePage(page));
        // Of the PageCount pages, only the current one may be visible at a time.
        int visiblePages = 0;
        for (int i = 0; i < COptionsDialog::PageCount; ++i)
            visiblePages += dialog->Page(i)->isVisible() ? 1 : 0;
        EXPECT_EQ(visiblePages, 1);
    }

    // The tree: two groups, numbered 100 + their first page; pages by their index.
    auto dialog = Open(COptionsDialog::UserPage);
    QTreeWidget* tree = dialog->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The first group is numbered 100 and holds pages 0 to 4. The second holds pages 5 and 6 and
    // is numbered 105, that is 100 + 5, its first page.
    const struct {
        const char* group;
        int number;
        QStringList pages;
    } groups[] = {
        {"環境", 100, {"ユーザ", "ウィンドウ", "フォント", "キーワード", "ログ"}},
        {"ネットワーク", 105, {"サーバ", "チャンネル"}},
    };
    // The index keeps counting across both groups instead of restarting, so the server item
    // carries 5 and the channel item carries 6.
    int index = 0;
    for (int g = 0; g < 2; ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(g);
        EXPECT_EQ(group->text(0), QString::fromUtf8(groups[g].group));
        EXPECT_EQ(group->data(0, Qt::UserRole).toInt(), groups[g].number);
        ASSERT_EQ(group->childCount(), groups[g].pages.size());
        for (int i = 0; i < group->childCount(); ++i, ++index) {
            EXPECT_EQ(group->child(i)->text(0), groups[g].pages[i]);
            EXPECT_EQ(group->child(i)->data(0, Qt::UserRole).toInt(), index);
        }
    }

    // Selecting a group item shows that group's first page. The title becomes the page's name, not
    // the group's.
    tree->setCurrentItem(ItemOf(tree, QStringLiteral("ネットワーク")));
    EXPECT_EQ(dialog->CurrentPage(), COptionsDialog::ServerPage);
    EXPECT_EQ(dialog->Title(), QStringLiteral("サーバ"));
    EXPECT_TRUE(dialog->Page(COptionsDialog::ServerPage)->isVisible());
    EXPECT_FALSE(dialog->Page(COptionsDialog::UserPage)->isVisible());

    // A leaf is selected before the first group, so the group lookup is checked when another page
    // is already current.
    tree->setCurrentItem(ItemOf(tree, QStringLiteral("ログ")));
    EXPECT_EQ(dialog->CurrentPage(), COptionsDialog::LogPage);
    EXPECT_EQ(dialog->Title(), QStringLiteral("ログ"));
    tree->setCurrentItem(ItemOf(tree, QStringLiteral("環境")));
    EXPECT_EQ(dialog->CurrentPage(), COptionsDialog::UserPage);
    EXPECT_EQ(dialog->Title(), QStringLiteral("ユーザ"));
}

TEST_F(OptionsDialogTest, ApplySavesOnlyThePageOnViewAndLeavesTheFileForLater) {
    auto dialog = Open(COptionsDialog::WindowPage);
    // The Docking box is found among all the dialog's children, not only those of the current
    // page.
    dialog->findChild<QCheckBox*>("Docking")->setChecked(true);
    // A change on a page not on view is not applied.
    dialog->Page(COptionsDialog::UserPage)->findChild<QLineEdit*>("NickName")->setText("taro");

    // Apply saves only the window page into the in-memory store. The nick name typed on the hidden
    // user page stays unstored, and the file still reads the default 0.
    Press(*dialog, QDialogButtonBox::Apply);
    EXPECT_EQ(settings::Get(store, settings::Docking), 1);
    EXPECT_EQ(settings::Get(store, settings::NickName), "");
    EXPECT_EQ(settings::Get(*FileContents(), settings::Docking), 0) << "the file is not written";

    // Cancel rejects the dialog but does not roll the store back. The applied Docking value stays
    // in memory, and it is still not on disk.
    Press(*dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(settings::Get(store, settings::Docking), 1) << "an applied value stays";
    EXPECT_EQ(settings::Get(*FileContents(), settings::Docking), 0);

    // Only SaveAndClear writes the file, and after it a fresh read finds Docking 1.
    store.SaveAndClear(); // program exit
    EXPECT_EQ(settings::Get(*FileContents(), settings::Docking), 1);
}

TEST_F(OptionsDialogTest, OkSavesEveryPageAndWritesTheFile) {
    // TopMost is stored as 7 before the dialog opens. Because the window page shows any non-zero
    // value as ticked and saves a ticked box as 1, the file later holds 1.
    settings::Set(store, settings::TopMost, 7);
    settings::ServerProfile a{"a", "irc.a.example", 6667, "ua", "na", ""};
    settings::ServerProfile b{"b", "irc.b.example", 6668, "ub", "nb", "secret"};
    settings::ServerProfile c{"c", "irc.c.example", 6669, "uc", "nc", ""};
    // Three profiles, so that deleting the middle one shows how the rest are renumbered.
    settings::WriteServerProfiles(store, {a, b, c});

    auto dialog = Open(COptionsDialog::ServerPage);
    auto* serverPage = static_cast<CServerPage2*>(dialog->Page(COptionsDialog::ServerPage));
    QTreeWidget* servers = serverPage->List();
    // Selects row 1, profile b. Delete then opens a confirmation, and clicking its Ok removes the
    // row.
    servers->setCurrentItem(servers->topLevelItem(1));
    serverPage->Delete();
    ASSERT_NE(serverPage->OpenQuestion(), nullptr);
    serverPage->OpenQuestion()->button(QMessageBox::Ok)->click();

    // The user page is edited while the server page is on view. Unlike Apply, OK saves every page,
    // so these values reach the file too.
    auto* user = dialog->Page(COptionsDialog::UserPage);
    user->findChild<QLineEdit*>("UserName")->setText("taro@example.jp");
    user->findChild<QLineEdit*>("NickName")->setText("taro");
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    std::unique_ptr<CSettingsStore> file = FileContents();
    EXPECT_EQ(settings::Get(*file, settings::UserName), "taro@example.jp");
    EXPECT_EQ(settings::Get(*file, settings::NickName), "taro");
    EXPECT_EQ(settings::Get(*file, settings::TopMost), 1) << "any non-zero number reads as on";
    // Two profiles remain, and c has moved from slot 3 to slot 2. Slot 3's name and host read as
    // empty instead of the default "x", and its port reads 0 instead of -1. So the slot is written
    // blank rather than removed.
    const std::vector<settings::ServerProfile> profiles = settings::ReadServerProfiles(*file);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].host, "irc.a.example");
    EXPECT_EQ(profiles[1].host, "irc.c.example") << "the former third is now the second";
    EXPECT_EQ(file->GetString(settings::ServerSetNameKey(3), "x"), "");
    EXPECT_EQ(file->GetString(settings::ServerHostKey(3), "x"), "");
    EXPECT_EQ(file->GetInt(settings::ServerPortKey(3), -1), 0);
}

TEST_F(OptionsDialogTest, UserAndWindowPagesRoundTrip) {
    // Values are set straight into the store so that Load has something to show. NickName is left
    // absent, and its field shows empty.
    settings::Set(store, settings::UserName, std::string("たろう"));
    settings::Set(store, settings::Password, "pw");
    settings::Set(store, settings::Docking, 0);
    settings::Set(store, settings::TopMost, 3);

    CUserPage user;
    user.Load(store);
    EXPECT_EQ(user.findChild<QLineEdit*>("UserName")->text(), QStringLiteral("たろう"));
    EXPECT_EQ(user.findChild<QLineEdit*>("NickName")->text(), QString());
    // Input method support is turned off on each of the three login fields. The password field
    // also echoes masked characters.
    for (const char* name : {"UserName", "NickName", "Password"})
        EXPECT_FALSE(user.findChild<QLineEdit*>(name)->testAttribute(Qt::WA_InputMethodEnabled))
            << name;
    EXPECT_EQ(user.findChild<QLineEdit*>("Password")->echoMode(), QLineEdit::Password);
    // Clearing the name and saving stores an empty string instead of keeping the old name. The
    // password, left untouched, stays "pw".
    user.findChild<QLineEdit*>("UserName")->clear();
    EXPECT_TRUE(user.Save(store));
    EXPECT_EQ(settings::Get(store, settings::UserName), "") << "an empty name is stored as such";
    EXPECT_EQ(settings::Get(store, settings::Password), "pw");

    // TopMost stored as 3 loads as ticked. Saving writes 1 for both ticked boxes, so 3 becomes 1.
    CWindowPage window;
    window.Load(store);
    EXPECT_FALSE(window.findChild<QCheckBox*>("Docking")->isChecked());
    EXPECT_TRUE(window.findChild<QCheckBox*>("TopMost")->isChecked());
    window.findChild<QCheckBox*>("Docking")->setChecked(true);
    EXPECT_TRUE(window.Save(store));
    EXPECT_EQ(settings::Get(store, settings::Docking), 1);
    EXPECT_EQ(settings::Get(store, settings::TopMost), 1);
}

TEST_F(OptionsDialogTest, QuitAndPartMessagesAreLabelledEmptyWhenAbsentAndReachTheFile) {
    // Each message field comes with the label the form must pair it with and the setting it saves
    // to.
    const struct {
        const char* field;
        const char* label;
        settings::StringSetting setting;
    } fields[] = {
        {"QuitMessage", "終了メッセージ", settings::QuitMessage},
        {"PartMessage", "退出メッセージ", settings::PartMessage},
    };
    // A file from before the messages existed.
    settings::Set(store, settings::UserName, "taro");
    // The store holds only UserName, so both message settings are absent and their fields must
    // load empty.
    auto dialog = Open(COptionsDialog::UserPage);
    auto* user = dialog->Page(COptionsDialog::UserPage);
    auto* form = user->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        auto* edit = user->findChild<QLineEdit*>(f.field);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString());
        // Asks the form layout for the label paired with this edit. The check fails if no QLabel
        // was added to the form for it.
        auto* label = qobject_cast<QLabel*>(form->labelForField(edit));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(f.label));
        // Sentences in Japanese are typed through the input method.
        EXPECT_TRUE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    }
    user->findChild<QLineEdit*>("QuitMessage")->setText(QStringLiteral("また明日"));
    user->findChild<QLineEdit*>("PartMessage")->setText(QStringLiteral("失礼します"));
    // OK writes the file, and the file is read back through a fresh store. The untouched UserName
    // must survive the save.
    Press(*dialog, QDialogButtonBox::Ok);

    std::unique_ptr<CSettingsStore> file = FileContents();
    EXPECT_EQ(settings::Get(*file, settings::QuitMessage), std::string("また明日"));
    EXPECT_EQ(settings::Get(*file, settings::PartMessage), std::string("失礼します"));
    EXPECT_EQ(settings::Get(*file, settings::UserName), "taro");

    // Loaded again, the page shows what was stored; emptied, it stores empty.
    CUserPage again;
    // The page loads straight from the reread store and saves back into it, without the dialog in
    // between.
    again.Load(*file);
    EXPECT_EQ(again.findChild<QLineEdit*>("QuitMessage")->text(), QStringLiteral("また明日"));
    EXPECT_EQ(again.findChild<QLineEdit*>("PartMessage")->text(), QStringLiteral("失礼します"));
    // Only the part message is cleared. The quit message must keep its value.
    again.findChild<QLineEdit*>("PartMessage")->clear();
    EXPECT_TRUE(again.Save(*file));
    EXPECT_EQ(settings::Get(*file, settings::PartMessage), "");
    EXPECT_EQ(settings::Get(*file, settings::QuitMessage), std::string("また明日"));
}

TEST_F(OptionsDialogTest, TheWindowPageSwitchesAreOnUnlessStoredOffAndSaveWhatIsTicked) {
    // Ties an int setting, held by reference to the schema object, to a checkbox's object name and
    // its visible caption.
    struct Switch {
        const settings::IntSetting& setting;
        const char* box;
        QString text;
    };
    const Switch switches[] = {
        {settings::AutoReconnect, "AutoReconnect", QStringLiteral("自動再接続")},
        {settings::DesktopNotify, "DesktopNotify", QStringLiteral("デスクトップ通知")},
    };
    // Each case gives the stored value or none, the tick expected after Load, and the tick to set
    // before Save.
    struct Case {
        const char* name;
        std::optional<int> stored; // nothing: the setting is absent
        bool shownOn;
        bool ticked;
    };
    // Absent and any non-zero value load as ticked, and only 0 loads unticked. Save writes 1 or 0
    // from the tick alone, so a stored 5 that stays ticked saves as 1.
    const Case cases[] = {
        {"absent means on", std::nullopt, true, false},
        {"stored off", 0, false, true},
        {"stored on", 1, true, false},
        {"any non-zero number is on", 5, true, true},
    };
    // The counter names each case's file, so the 2 switches by 4 cases use Case1.conf through
    // Case8.conf.
    int n = 0;
    for (const Switch& s : switches)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.box) + ": " + c.name);
            // A store of its own, so an absent setting is really absent.
            CSettingsStore own(dir.filePath(QString("Case%1.conf").arg(++n)));
            if (c.stored)
                settings::Set(own, s.setting, *c.stored);
            CWindowPage window;
            window.Load(own);
            auto* box = window.findChild<QCheckBox*>(s.box);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->isChecked(), c.shownOn);
            EXPECT_EQ(box->text(), s.text);
            // The tick is set whatever Load showed. In the absent case, leaving the box unticked
            // must write 0 rather than leave the setting absent.
            box->setChecked(c.ticked);
            EXPECT_TRUE(window.Save(own));
            EXPECT_EQ(settings::Get(own, s.setting), c.ticked ? 1 : 0);
        }
}

TEST_F(OptionsDialogTest, AnEmptyLogFolderIsRefusedButOkStillClosesAndSavesTheRest) {
    // The stored folder is shown on Load and then cleared, so the log page has an empty folder to
    // refuse.
    settings::Set(store, settings::LogPath, "/home/taro/logs");
    auto dialog = Open(COptionsDialog::LogPage);
    auto* logPage = static_cast<CLogPage*>(dialog->Page(COptionsDialog::LogPage));
    auto* field = logPage->findChild<QLineEdit*>("LogPath");
    EXPECT_EQ(field->text(), QStringLiteral("/home/taro/logs"));
    field->clear();

    // Apply returns false when the log page refuses. A warning box is left on the page, and the
    // store keeps the old path.
    EXPECT_FALSE(dialog->Apply());
    ASSERT_NE(logPage->LastMessage(), nullptr);
    EXPECT_EQ(logPage->LastMessage()->text(), QStringLiteral("空白です。"));
    EXPECT_EQ(logPage->LastMessage()->icon(), QMessageBox::Warning);
    logPage->LastMessage()->close();
    EXPECT_EQ(settings::Get(store, settings::LogPath), "/home/taro/logs");

    // TopMost lives on the window page, which is not on view, yet OK must still save it.
    dialog->findChild<QCheckBox*>("TopMost")->setChecked(true);
    // OK with the folder still empty accepts and hides the dialog and shows a new warning. The
    // file keeps the old path but gets TopMost 1, so only the refused value is held back.
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << "the dialog closes all the same";
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_NE(logPage->LastMessage(), nullptr);
    EXPECT_TRUE(logPage->LastMessage()->isVisible());
    EXPECT_EQ(settings::Get(*FileContents(), settings::LogPath), "/home/taro/logs");
    EXPECT_EQ(settings::Get(*FileContents(), settings::TopMost), 1);
    // The warning stays visible after the dialog hides, so it is closed here.
    logPage->LastMessage()->close();
}

TEST_F(OptionsDialogTest, LogPageOffersTheDocumentsFolderAndTakesABrowsedFolder) {
    // No LogPath is stored, so Load fills the field with the documents folder, written with native
    // separators.
    CLogPage page(dir.filePath("書類"));
    page.Load(store);
    auto* field = page.findChild<QLineEdit*>("LogPath");
    EXPECT_EQ(field->text(), QDir::toNativeSeparators(dir.filePath("書類")));
    EXPECT_EQ(field->maxLength(), 255);

    // Creates the folder to be picked. mkdir returns false if the folder already exists, hence the
    // assert.
    ASSERT_TRUE(QDir(dir.path()).mkdir("ログ"));
    page.show();
    // Browse opens the file dialog without blocking the click. The page exposes it through
    // OpenBrowser, and the QPointer would turn null if the dialog were deleted.
    page.findChild<QPushButton*>("Browse")->click();
    QPointer<QFileDialog> browser = page.OpenBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("ログを保存するフォルダを選択してください。"));
    EXPECT_EQ(browser->fileMode(), QFileDialog::Directory);
    browser->reject();
    EXPECT_EQ(field->text(), QDir::toNativeSeparators(dir.filePath("書類")))
        << "a cancelled browser changes nothing";

    page.findChild<QPushButton*>("Browse")->click();
    browser = page.OpenBrowser();
    ASSERT_TRUE(browser);
    // Emits fileSelected by hand, standing in for the user picking the folder in the dialog.
    emit browser->fileSelected(dir.filePath("ログ"));
    EXPECT_EQ(field->text(), QDir::toNativeSeparators(dir.filePath("ログ")));
    // A path longer than the field can hold would be stored cut short.
    emit browser->fileSelected("/" + QString(300, QLatin1Char('x')));
    // A path of 301 characters is over the 255 limit, so the field keeps the previously chosen
    // folder.
    EXPECT_EQ(field->text(), QDir::toNativeSeparators(dir.filePath("ログ")));
    browser->reject();

    // Save stores the field text exactly as shown, native separators included.
    EXPECT_TRUE(page.Save(store));
    EXPECT_EQ(settings::Get(store, settings::LogPath),
              std::string(QDir::toNativeSeparators(dir.filePath("ログ")).toStdString()));
}

TEST_F(OptionsDialogTest, TheLogEncodingChoiceShowsTheStoredEncodingAndSavesTheChosenOne) {
    // Each case gives the stored encoding or none, the combo index expected after Load, and the
    // index chosen before Save.
    struct Case {
        const char* name;
        std::optional<int> stored; // nothing: the setting is absent
        int shown;                 // the entry shown, 0 Shift_JIS or 1 UTF-8
        int chosen;
    };
    // Index 1 is shown only for kLogUtf8; absent, kLogShiftJis, 2 and -1 all show index 0. Saving
    // writes kLogUtf8 for index 1 and kLogShiftJis otherwise.
    const Case cases[] = {
        {"absent is Shift_JIS", std::nullopt, 0, 1},
        {"stored Shift_JIS", settings::kLogShiftJis, 0, 1},
        {"stored UTF-8", settings::kLogUtf8, 1, 0},
        {"stored UTF-8 kept", settings::kLogUtf8, 1, 1},
        {"an unknown number is Shift_JIS", 2, 0, 0},
        {"a negative number is Shift_JIS", -1, 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsStore own(dir.filePath(QString("Log%1.conf").arg(++n)));
        // The path is set under the raw key, and after Save it is checked again to show that
        // choosing an encoding leaves it alone.
        own.SetString("LogPath", "/home/taro/logs");
        if (c.stored)
            settings::Set(own, settings::LogEncoding, *c.stored);
        CLogPage page(dir.filePath("書類"));
        page.Load(own);
        auto* choice = page.findChild<QComboBox*>("LogEncoding");
        ASSERT_NE(choice, nullptr);
        ASSERT_EQ(choice->count(), 2);
        EXPECT_EQ(choice->itemText(0), QStringLiteral("Shift_JIS"));
        EXPECT_EQ(choice->itemText(1), QStringLiteral("UTF-8"));
        EXPECT_EQ(choice->currentIndex(), c.shown);
        bool labelled = false;
        // The label is found by its text among all the page's labels, so it needs no object name.
        for (const QLabel* label : page.findChildren<QLabel*>())
            labelled = labelled || label->text() == QStringLiteral("ログの文字コード");
        EXPECT_TRUE(labelled);

        choice->setCurrentIndex(c.chosen);
        EXPECT_TRUE(page.Save(own));
        EXPECT_EQ(settings::Get(own, settings::LogEncoding),
                  c.chosen == 1 ? settings::kLogUtf8 : settings::kLogShiftJis);
        EXPECT_EQ(settings::Get(own, settings::LogPath), "/home/taro/logs");
    }
}

TEST_F(OptionsDialogTest, OkWritesTheLogEncodingToTheFileEvenWhenTheFolderIsRefused) {
    settings::Set(store, settings::LogPath, "/home/taro/logs");
    auto dialog = Open(COptionsDialog::LogPage);
    auto* logPage = static_cast<CLogPage*>(dialog->Page(COptionsDialog::LogPage));
    // UTF-8 is chosen and the folder emptied on the same page. OK refuses the folder, yet the
    // encoding reaches the file while the old path stays.
    logPage->findChild<QComboBox*>("LogEncoding")->setCurrentIndex(1);
    logPage->findChild<QLineEdit*>("LogPath")->clear();
    Press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(settings::Get(*FileContents(), settings::LogEncoding), settings::kLogUtf8);
    EXPECT_EQ(settings::Get(*FileContents(), settings::LogPath), "/home/taro/logs");
    ASSERT_NE(logPage->LastMessage(), nullptr);
    logPage->LastMessage()->close();
}

} // namespace
