/*
 * Builds one window's frame, chat view, alerts, dialog host and session document in Start, then
 * links the document, view and frame to each other. The document reaches the UI only through the
 * SessionUi bundle built from the other pieces, so all of them must exist before it. CloseSession
 * ends the document at most once. The destructor reuses it, then frees the document first and the
 * frame last.
 */
#include "app/SessionWindow.h"

#include "app/DBusNoticeSink.h"
#include "app/DesktopNotices.h"
#include "app/DialogHost.h"
#include "app/MainFrame.h"
#include "app/QtAlerts.h"
#include "session/ChatDoc.h"
#include "views/ChatView.h"

CSessionWindow::CSessionWindow(const SharedServices& shared, Host host)
    : m_shared(shared), m_host(std::move(host)) {}

CSessionWindow::~CSessionWindow() {
    // Guarded by m_closed, so a session the frame's close handler already ended is not closed
    // again.
    CloseSession();
    // The session goes before the widgets it draws into.
    m_doc.reset();
    m_dialogs.reset();
    m_alerts.reset();
    // The frame goes last: the alerts and the dialog host were built on it.
    m_frame.reset();
}

bool CSessionWindow::Start() {
    CSettingsStore& settings = *m_shared.settings;
    m_frame = std::make_unique<CMainFrame>(settings);
    m_view = new CChatView(settings);
    m_frame->SetChatView(m_view);
    m_frame->SetDesktopNotices(std::make_unique<CDesktopNotices>(CDBusNoticeSink::ForSessionBus()));
    // The session is closed before the host hears of it, so whatever the host does with this
    // window finds the document already closed.
    m_frame->SetWindowHandlers(m_host.newWindow, m_host.exitProgram, [this] {
        CloseSession();
        if (m_host.closed)
            m_host.closed(this);
    });
    m_alerts = std::make_unique<CQtAlerts>(m_frame.get());
    m_dialogs = std::make_unique<CDialogHost>(
        settings, m_frame.get(),
        COptionsDialog::Sources{m_shared.keywordFile, m_shared.documentsFolder}, m_shared.secrets);
    m_dialogs->SetAfterOptions([this] {
        if (m_host.settingsChanged)
            m_host.settingsChanged(this);
    });

    CChatDoc::Options options;
    options.keywordFile = m_shared.keywordFile;
    options.loader = m_shared.loader;
    options.secrets = m_shared.secrets;
    options.logFiles = m_shared.logFiles;
    // The alerts object fills two of SessionUi's slots.
    m_doc = std::make_unique<CChatDoc>(
        settings, SessionUi{m_view, m_frame.get(), m_alerts.get(), m_alerts.get(), m_dialogs.get()},
        options);
    m_view->SetDocument(m_doc.get());
    m_view->SetFrame(m_frame.get());
    m_frame->SetDocument(m_doc.get());
    // The window is built whatever this returns, so on false the destructor still finds every part
    // to take down.
    return m_doc->OnNewDocument();
}

void CSessionWindow::Show() {
    m_frame->show();
    m_frame->FocusMainWindow();
}

void CSessionWindow::CloseSession() {
    // Before Start (no document) or after a first close, nothing is done.
    if (m_closed || !m_doc)
        return;
    m_closed = true;
    m_doc->OnCloseDocument();
}
