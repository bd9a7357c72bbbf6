// The application: brings up what everything else relies on (the converter component, the
// settings store), creates the one session with its window and chat view, fills in the log
// folder, and takes it all down again at exit, writing the settings back.
#pragma once

#include <QString>

#include <memory>
#include <string>

class CChatDoc;
class CSecrets;
class ISecretStore;
class CChatView;
class CComponentLoader;
class CDialogHost;
class CMainFrame;
class CSettingsStore;
class CQtAlerts;
class QTranslator;

class CChatApp {
public:
    struct Options {
        QString settingsFile; // the per-user file when empty
        // When empty, CKeywordList::FileLocation's choice: the start folder's Keyword.txt if
        // there is one, else the one beside the settings file.
        std::string keywordFile;
        QString startFolder;                 // the current folder when empty
        CComponentLoader* loader = nullptr;  // the program's own when null
        QString documentsFolder;             // the user's documents folder when empty
        ISecretStore* secretStore = nullptr; // the desktop's (QtKeychain) when null
        // The setup wizard at a start with no server stored; off for a caller that shows the
        // window for another purpose.
        bool setupOnFirstStart = true;
    };

    CChatApp();
    explicit CChatApp(Options options);
    ~CChatApp();

    // The start-up sequence. False when the program cannot run; the reason is then on screen
    // in a message box (StartupError() says it too), and the program ends once it is closed.
    bool InitInstance();
    // Qt's own texts (the standard context menus, the folder browser) in Japanese, like the rest
    // of the program. The translator belongs to the application; null when Qt's Japanese
    // translation is not installed, and the texts then stay English.
    static QTranslator* InstallQtJapanese();
    // The shutdown sequence: the session closed, then the settings written back.
    int ExitInstance();
    // Ends the program as the menu's exit does, for a request from outside (a signal): the main
    // window closed the normal way (its place saved), then the event loop left, after which
    // ExitInstance closes the session and writes the settings.
    void CloseAndQuit();

    const QString& StartupError() const { return m_startupError; }
    CMainFrame* Frame() const { return m_frame.get(); }
    CChatView* View() const { return m_view; }
    CChatDoc* Doc() const { return m_doc.get(); }
    CSettingsStore* Settings() const { return m_settings.get(); }
    CSecrets* Secrets() const { return m_secrets.get(); }
    CDialogHost* Dialogs() const { return m_dialogs.get(); }
    // The keyword list in use, chosen at start-up.
    const std::string& KeywordFile() const { return m_keywordFile; }

private:
    void Fail(const QString& message);

    // With no profile stored, the setup wizard, once the window is up.
    void OfferSetupOnFirstStart();

    Options m_options;
    std::string m_keywordFile;
    QString m_startupError;
    std::unique_ptr<CSettingsStore> m_settings;
    // Before everything that asks them for passwords, so they go last.
    std::unique_ptr<ISecretStore> m_ownSecretStore;
    std::unique_ptr<CSecrets> m_secrets;
    std::unique_ptr<CMainFrame> m_frame;
    CChatView* m_view = nullptr; // owned by the frame
    std::unique_ptr<CQtAlerts> m_alerts;
    std::unique_ptr<CDialogHost> m_dialogs;
    std::unique_ptr<CChatDoc> m_doc;
    bool m_closed = false;
};
