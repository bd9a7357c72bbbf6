// The application: brings up what the windows share (the converter component, the settings
// store, the passwords, the log files' budget), opens the windows, each a session with its own
// connection, and takes it all down again at exit, writing the settings back. It is the one
// owner of everything shared; a window's session only borrows it.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CChatDoc;
class CSecrets;
class ISecretStore;
class CChatView;
class CComponentLoader;
class CCursorBlinkRest;
class CDialogHost;
class CMainFrame;
class COpenLogFiles;
class CSessionWindow;
class CSettingsStore;
class CSingleInstance;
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
        // Profiles marked to connect at start do so, each in its own window.
        bool connectAtStart = true;
    };

    // A later start's request opens a window, and another program of the user's could ask
    // without end: past this many the request is refused with a message.
    static constexpr std::size_t kMaxWindows = 32;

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
    // The shutdown sequence: every session closed, then the settings written back.
    int ExitInstance();
    // Ends the program as the menu's exit does, for a request from outside (a signal): the
    // windows closed the normal way (their places saved), then the event loop left, after which
    // ExitInstance writes the settings.
    void CloseAndQuit();

    // Another window with a session of its own, shown; with `profile` (1...) it connects there.
    // Null when its session could not start or kMaxWindows are open (the user is told).
    CSessionWindow* OpenWindow(int profile = 0);
    // Later starts of the program ask this one for a window instead of running beside it.
    // `single` is the listening end, owned from here on.
    void ServeLaterStarts(std::unique_ptr<CSingleInstance> single);

    const QString& StartupError() const { return m_startupError; }
    // The first window still open, and its parts; null when none is.
    CMainFrame* Frame() const;
    CChatView* View() const;
    CChatDoc* Doc() const;
    CDialogHost* Dialogs() const;
    // Every open window, in the order they were opened.
    const std::vector<std::unique_ptr<CSessionWindow>>& Windows() const { return m_windows; }
    CSettingsStore* Settings() const { return m_settings.get(); }
    CSecrets* Secrets() const { return m_secrets.get(); }
    COpenLogFiles* LogFiles() const { return m_logFiles.get(); }
    // The keyword list in use, chosen at start-up.
    const std::string& KeywordFile() const { return m_keywordFile; }
    // What stops the text cursors' blinking while the user does nothing; null before start-up.
    CCursorBlinkRest* CursorBlinkRest() const { return m_cursorBlinkRest.get(); }

private:
    void Fail(const QString& message);
    CSessionWindow* First() const;
    // A window closed by the user: its session already ended; it is let go once the close is
    // over, and the program ends with the last.
    void OnWindowClosed(CSessionWindow* window);
    // The profiles marked to connect at start, each in a window (the first in the one open).
    void ConnectAtStart();
    // With no profile stored, the setup wizard, once the window is up.
    void OfferSetupOnFirstStart();

    Options m_options;
    std::string m_keywordFile;
    QString m_documents;
    QString m_startupError;
    CComponentLoader* m_loader = nullptr;
    std::unique_ptr<CSettingsStore> m_settings;
    // Before everything that asks them for passwords, so they go last.
    std::unique_ptr<ISecretStore> m_ownSecretStore;
    std::unique_ptr<CSecrets> m_secrets;
    // Before the windows, whose logs it holds open, so it outlives them.
    std::unique_ptr<COpenLogFiles> m_logFiles;
    std::unique_ptr<CCursorBlinkRest> m_cursorBlinkRest;
    std::vector<std::unique_ptr<CSessionWindow>> m_windows;
    std::unique_ptr<CSingleInstance> m_single;
    bool m_started = false;
    // The context of the calls the event loop makes later: they go with the application.
    QObject m_lifetime;
    bool m_closed = false;
};
