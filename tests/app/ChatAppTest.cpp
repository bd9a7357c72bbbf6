// Start-up and shutdown of the application: the converter module that must be there, the log
// folder filled in once, and the settings written back at exit.
#include "app/ChatApp.h"
#include "app/MainFrame.h"
#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

class ChatAppTest : public ::testing::Test {
protected:
    CChatApp::Options Options() {
        CChatApp::Options options;
        options.settingsFile = m_dir.filePath("Chat.conf");
        options.keywordFile = m_dir.filePath("Keyword.txt").toStdString();
        options.documentsFolder = m_dir.filePath("書類");
        // The first start's wizard has tests of its own (FirstStartTest).
        options.setupOnFirstStart = false;
        return options;
    }
    std::string StoredLogPath() {
        CSettingsStore stored(m_dir.filePath("Chat.conf"));
        stored.Load();
        return settings::Get(stored, settings::LogPath);
    }

    QTemporaryDir m_dir;
};

TEST_F(ChatAppTest, WithoutTheConverterModuleTheProgramSaysSoAndStops) {
    QTemporaryDir empty;
    CComponentLoader loader({empty.path().toStdString()});
    CChatApp::Options options = Options();
    options.loader = &loader;
    CChatApp app(options);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.StartupError().contains(QStringLiteral("libtamzu.so")))
        << app.StartupError().toStdString();
    EXPECT_EQ(app.Frame(), nullptr) << "no window comes up";
    bool boxShown = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            boxShown = box->text() == app.StartupError();
            box->close();
        }
    EXPECT_TRUE(boxShown);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("Chat.conf"))) << "nothing was loaded or saved";
}

TEST_F(ChatAppTest, TheLogFolderIsFilledInOnceAndKept) {
    {
        CChatApp app(Options());
        ASSERT_TRUE(app.InitInstance());
        app.ExitInstance();
    }
    const std::string documents =
        std::string(QDir::toNativeSeparators(m_dir.filePath("書類")).toStdString());
    EXPECT_EQ(StoredLogPath(), documents);

    // A folder the user chose stays, even one that no longer exists.
    {
        CSettingsStore store(m_dir.filePath("Chat.conf"));
        store.Load();
        settings::Set(store, settings::LogPath, "/no/such/folder");
        store.Save();
    }
    {
        CChatApp app(Options());
        ASSERT_TRUE(app.InitInstance());
        app.ExitInstance();
    }
    EXPECT_EQ(StoredLogPath(), "/no/such/folder");
}

// The standard menus of Qt's own widgets read Japanese once the translation is in.
TEST(ChatAppTranslationTest, QtsOwnTextsAreJapanese) {
    const QString english = QStringLiteral("&Undo");
    ASSERT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), english);
    QTranslator* translator = CChatApp::InstallQtJapanese();
    ASSERT_NE(translator, nullptr)
        << "Qt's Japanese translation (qt6-translations-l10n) is missing";
    const QString translated = QCoreApplication::translate("QLineEdit", "&Undo");
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_NE(translated, english);
    EXPECT_TRUE(translated.contains(QStringLiteral("元に戻す"))) << translated.toStdString();
}

} // namespace
