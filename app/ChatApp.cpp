#include "app/ChatApp.h"

#include "app/DBusNoticeSink.h"
#include "app/DesktopNotices.h"
#include "app/DialogHost.h"
#include "app/KeychainSecretStore.h"
#include "app/MainFrame.h"
#include "app/QtAlerts.h"
#include "convert/Tamzu.h"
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

CChatApp::CChatApp() : CChatApp(Options{}) {}

CChatApp::CChatApp(Options options) : m_options(std::move(options)) {}

CChatApp::~CChatApp() {
    if (!m_closed && m_doc)
        ExitInstance();
}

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
    CComponentLoader& loader = m_options.loader ? *m_options.loader : CComponentLoader::Program();
    TComPtr<IConvert> convert;
    if (loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive()) != S_OK || !convert) {
        Fail(QStringLiteral("文字コード変換コンポーネント %1 を読み込めませんでした。\n%2")
                 .arg(QString::fromStdString(CComponentLoader::ModuleName(CLSID_Convert)),
                      QString::fromStdString(loader.LastError())));
        return false;
    }
    convert.Reset();

    m_settings = std::make_unique<CSettingsStore>(m_options.settingsFile.isEmpty()
                                                      ? CSettingsStore::DefaultFilePath()
                                                      : m_options.settingsFile);
    m_settings->Load();
    m_keywordFile = m_options.keywordFile;
    if (m_keywordFile.empty())
        m_keywordFile = CKeywordList::FileLocation(zephtal::ToUtf8(m_options.startFolder.isEmpty()
                                                                       ? QDir::currentPath()
                                                                       : m_options.startFolder),
                                                   zephtal::ToUtf8(m_settings->FilePath()));
    ISecretStore* secretStore = m_options.secretStore;
    if (!secretStore) {
        m_ownSecretStore = std::make_unique<CKeychainSecretStore>();
        secretStore = m_ownSecretStore.get();
    }
    m_secrets =
        std::make_unique<CSecrets>(*m_settings, *secretStore, [this](const std::string& text) {
            if (m_dialogs)
                m_dialogs->ShowMessage(text);
        });

    m_frame = std::make_unique<CMainFrame>(*m_settings);
    m_view = new CChatView(*m_settings);
    m_frame->SetChatView(m_view);
    m_frame->SetDesktopNotices(std::make_unique<CDesktopNotices>(CDBusNoticeSink::ForSessionBus()));
    m_alerts = std::make_unique<CQtAlerts>(m_frame.get());
    const QString documents =
        m_options.documentsFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            : m_options.documentsFolder;
    m_dialogs = std::make_unique<CDialogHost>(*m_settings, m_frame.get(),
                                              COptionsDialog::Sources{m_keywordFile, documents},
                                              m_secrets.get());

    CChatDoc::Options docOptions;
    docOptions.keywordFile = m_keywordFile;
    docOptions.loader = m_options.loader;
    docOptions.secrets = m_secrets.get();
    m_doc = std::make_unique<CChatDoc>(
        *m_settings,
        SessionUi{m_view, m_frame.get(), m_alerts.get(), m_alerts.get(), m_dialogs.get()},
        docOptions);
    m_view->SetDocument(m_doc.get());
    m_view->SetFrame(m_frame.get());
    m_frame->SetDocument(m_doc.get());
    if (!m_doc->OnNewDocument()) {
        Fail(QStringLiteral("セッションを開始できませんでした。"));
        return false;
    }

    m_frame->show();
    m_frame->FocusMainWindow();
    m_secrets->Start();

    // An unset log folder becomes the user's documents folder, once.
    if (settings::Get(*m_settings, settings::LogPath).empty()) {
        if (!documents.isEmpty())
            settings::Set(*m_settings, settings::LogPath,
                          zephtal::ToUtf8(QDir::toNativeSeparators(documents)));
    }
    OfferSetupOnFirstStart();
    return true;
}

void CChatApp::OfferSetupOnFirstStart() {
    if (!m_options.setupOnFirstStart || !settings::ReadServerProfiles(*m_settings).empty())
        return;
    // After the window has been painted, so the wizard stands over it; through the session, whose
    // command also connects when the wizard's last step asks to.
    QTimer::singleShot(0, m_frame.get(), [this] {
        if (m_doc)
            m_doc->ExecuteCommand(command::SetupWizard);
    });
}

int CChatApp::ExitInstance() {
    if (m_closed)
        return 0;
    m_closed = true;
    if (m_doc)
        m_doc->OnCloseDocument();
    if (m_frame && m_frame->isVisible())
        m_frame->close();
    if (m_settings)
        m_settings->SaveAndClear();
    return 0;
}

void CChatApp::CloseAndQuit() {
    if (m_frame && m_frame->isVisible())
        m_frame->close();
    // Also when the window was never there (a start-up failure's box) or another window is open.
    QCoreApplication::quit();
}

QTranslator* CChatApp::InstallQtJapanese() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
