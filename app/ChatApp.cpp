/*
 * Starts the program in a fixed order: the converter component is checked, then the settings,
 * keyword file, password store and log-file registry are made. The first window is opened next,
 * and the slower work (the secret store, the setup wizard) is put off until that window has been
 * painted. Each window gets the shared services as borrowed pointers, plus a set of callbacks back
 * into the application through which it opens more windows, quits, reports its closing and passes
 * on changed settings. Later callbacks run with m_lifetime as their context, so they are dropped
 * once the application is destroyed.
 */
#include "app/ChatApp.h"
#include "app/AfterFirstPaint.h"
#include "app/CursorBlinkRest.h"
#include "app/DialogHost.h"
#include "app/KeychainSecretStore.h"
#include "app/MainFrame.h"
#include "app/SessionWindow.h"
#include "app/SingleInstance.h"
#include "app/StartupTrace.h"
#include "convert/Tamzu.h"
#include "logs/Keywords.h"
#include "logs/LogFile.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"
#include "session/ChatDoc.h"
#include "settings/Secrets.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ChatView.h"
#include "views/QtText.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

CChatApp::CChatApp() : CChatApp(Options{}) {}

CChatApp::CChatApp(Options options) : m_options(std::move(options)) {}

// Only a start that got as far as the windows is shut down here; ExitInstance itself is idempotent
// through m_closed.
CChatApp::~CChatApp() {
    if (!m_closed && m_started)
        ExitInstance();
    // The windows go before the services they borrow.
    m_windows.clear();
}

// The box is non-modal and deletes itself when closed, so the caller can return false at once
// while the reason stays on screen.
void CChatApp::Fail(const QString& message) {
    m_startupError = message;
    auto* box =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Zephtal"), message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

bool CChatApp::InitInstance() {
    // The converter component: without it no line can be sent or read, so the program does not
    // start, and says which module is missing.
    m_loader = m_options.loader ? m_options.loader : &CComponentLoader::Program();
    // The instance only proves that the component loads; it is released again right after.
    TComPtr<IConvert> convert;
    if (m_loader->CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive()) != S_OK ||
        !convert) {
        Fail(QStringLiteral("文字コード変換コンポーネント %1 を読み込めませんでした。\n%2")
                 .arg(QString::fromStdString(CComponentLoader::ModuleName(CLSID_Convert)),
                      QString::fromStdString(m_loader->LastError())));
        return false;
    }
    convert.Reset();
    startup_trace::Mark("converter loaded");

    m_settings = std::make_unique<CSettingsStore>(m_options.settingsFile.isEmpty()
                                                      ? CSettingsStore::DefaultFilePath()
                                                      : m_options.settingsFile);
    m_settings->Load();
    startup_trace::Mark("settings loaded");
    m_keywordFile = m_options.keywordFile;
    if (m_keywordFile.empty())
        m_keywordFile = CKeywordList::FileLocation(zephtal::ToUtf8(m_options.startFolder.isEmpty()
                                                                       ? QDir::currentPath()
                                                                       : m_options.startFolder),
                                                   zephtal::ToUtf8(m_settings->FilePath()));
    // A caller's store is borrowed; otherwise one is made and owned here.
    ISecretStore* secretStore = m_options.secretStore;
    if (!secretStore) {
        m_ownSecretStore = std::make_unique<CKeychainSecretStore>();
        secretStore = m_ownSecretStore.get();
    }
    // A message about the passwords goes to the first window still open.
    m_secrets =
        std::make_unique<CSecrets>(*m_settings, *secretStore, [this](const std::string& text) {
            if (CDialogHost* dialogs = Dialogs())
                dialogs->ShowMessage(text);
        });
    m_logFiles = std::make_unique<COpenLogFiles>();
    m_documents = m_options.documentsFolder.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                      : m_options.documentsFolder;

    m_cursorBlinkRest = std::make_unique<CCursorBlinkRest>();
    // Set before the first window, so a failure from here on is still shut down by the destructor.
    m_started = true;
    if (!OpenWindow())
        return false;
    startup_trace::WatchFirstPaint(Frame());
    // The store answers over D-Bus; a connection or a dialog that needs the passwords waits for
    // them anyway.
    zephtal::AfterFirstPaint(Frame(), &m_lifetime, [this] {
        m_secrets->Start();
        startup_trace::Mark("secret store asked");
    });

    // An unset log folder becomes the user's documents folder, once.
    if (settings::Get(*m_settings, settings::LogPath).empty()) {
        if (!m_documents.isEmpty())
            settings::Set(*m_settings, settings::LogPath,
                          zephtal::ToUtf8(QDir::toNativeSeparators(m_documents)));
    }
    OfferSetupOnFirstStart();
    ConnectAtStart();
    startup_trace::Mark("start-up done");
    return true;
}

// The first profile connects in the window already open, through its session's command for that
// profile (ServerProfileBase plus the profile number); each further profile opens a window of its
// own. For profiles {2, 5}, window one connects to 2 and a new window to 5.
void CChatApp::ConnectAtStart() {
    if (!m_options.connectAtStart)
        return;
    const std::vector<int> profiles = settings::ServersToConnectAtStart(*m_settings);
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (i == 0)
            First()->Doc()->ExecuteCommand(command::ServerProfileBase + profiles[i]);
        else
            OpenWindow(profiles[i]);
    }
}

CSessionWindow* CChatApp::OpenWindow(int profile) {
    if (m_closed || !m_settings)
        return nullptr;
    // Checked before anything is built, so a refused request costs nothing but the message, shown
    // in the first open window.
    if (m_windows.size() >= kMaxWindows) {
        if (CDialogHost* dialogs = Dialogs())
            dialogs->ShowMessage("ウィンドウは" + std::to_string(kMaxWindows) +
                                 "個までしか開けません。");
        return nullptr;
    }
    SharedServices shared;
    shared.settings = m_settings.get();
    shared.secrets = m_secrets.get();
    shared.loader = m_loader;
    shared.logFiles = m_logFiles.get();
    shared.keywordFile = m_keywordFile;
    shared.documentsFolder = m_documents;
    CSessionWindow::Host host;
    host.newWindow = [this] { OpenWindow(); };
    host.exitProgram = [this] { CloseAndQuit(); };
    host.closed = [this](CSessionWindow* window) { OnWindowClosed(window); };
    // One window's options reach every other: the font, the window settings, the keywords.
    host.settingsChanged = [this](CSessionWindow* changed) {
        for (const auto& window : m_windows)
            if (window.get() != changed)
                window->Doc()->TakeChangedSettings();
    };
    auto window = std::make_unique<CSessionWindow>(shared, std::move(host));
    if (!window->Start()) {
        Fail(QStringLiteral("セッションを開始できませんでした。"));
        return nullptr;
    }
    startup_trace::Mark("window built");
    CSessionWindow* opened = window.get();
    // Taken before the new window joins the list, so it is the previous last window, or null for
    // the first.
    const CSessionWindow* before = m_windows.empty() ? nullptr : m_windows.back().get();
    m_windows.push_back(std::move(window));
    opened->Show();
    startup_trace::Mark("window shown");
    // A later window steps down and right of the one before, so both can be seen.
    if (before && before->Frame()->pos() == opened->Frame()->pos())
        opened->Frame()->move(before->Frame()->pos() + QPoint(32, 32));
    if (profile > 0)
        opened->Doc()->ExecuteCommand(command::ServerProfileBase + profile);
    return opened;
}

void CChatApp::ServeLaterStarts(std::unique_ptr<CSingleInstance> single) {
    m_single = std::move(single);
}

void CChatApp::OnWindowClosed(CSessionWindow* window) {
    // Not inside the window's own close event: the window is destroyed from the event loop.
    QTimer::singleShot(0, &m_lifetime, [this, window] {
        const auto found =
            std::find_if(m_windows.begin(), m_windows.end(),
                         [window](const auto& open) { return open.get() == window; });
        if (found == m_windows.end())
            return;
        m_windows.erase(found);
        if (m_windows.empty())
            QCoreApplication::quit();
    });
}

CSessionWindow* CChatApp::First() const {
    return m_windows.empty() ? nullptr : m_windows.front().get();
}

CMainFrame* CChatApp::Frame() const { return First() ? First()->Frame() : nullptr; }
CChatView* CChatApp::View() const { return First() ? First()->View() : nullptr; }
CChatDoc* CChatApp::Doc() const { return First() ? First()->Doc() : nullptr; }
CDialogHost* CChatApp::Dialogs() const { return First() ? First()->Dialogs() : nullptr; }

void CChatApp::OfferSetupOnFirstStart() {
    // Skipped when the option is off or when any server profile is already stored.
    if (!m_options.setupOnFirstStart || !settings::ReadServerProfiles(*m_settings).empty())
        return;
    // After the window has been painted, so the wizard stands over it; through the session, whose
    // command also connects when the wizard's last step asks to.
    zephtal::AfterFirstPaint(Frame(), Frame(), [this] {
        if (CChatDoc* doc = Doc())
            doc->ExecuteCommand(command::SetupWizard);
    });
}

// A second call returns at once. Each session is closed before its frame, and the settings are
// saved only after all sessions are closed.
int CChatApp::ExitInstance() {
    if (m_closed)
        return 0;
    m_closed = true;
    for (const auto& window : m_windows) {
        window->CloseSession();
        if (window->Frame()->isVisible())
            window->Frame()->close();
    }
    if (m_settings)
        m_settings->SaveAndClear();
    return 0;
}

void CChatApp::CloseAndQuit() {
    // Frames already hidden are not closed again.
    for (const auto& window : m_windows)
        if (window->Frame()->isVisible())
            window->Frame()->close();
    // Also when no window was there (a start-up failure's box) or another window is open.
    QCoreApplication::quit();
}

QTranslator* CChatApp::InstallQtJapanese() {
    // Parented to the application, which then owns it. It is deleted again when the translation
    // file cannot be loaded or installed, so null means nothing was installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
