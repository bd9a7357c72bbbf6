// One main window and the session behind it: the window with its chat view, its message boxes
// and dialogs, its desktop notices, and the session document that holds its one connection. The
// application makes one per window and destroys it once the window has closed; what the windows
// share (the settings, the passwords, the converter's loader, the log files' budget) it lends.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class CChatDoc;
class CChatView;
class CComponentLoader;
class CDialogHost;
class CMainFrame;
class COpenLogFiles;
class CQtAlerts;
class CSecrets;
class CSettingsStore;

// What every window's session uses and the application owns, one of each in the process.
struct SharedServices {
    CSettingsStore* settings = nullptr;
    CSecrets* secrets = nullptr;
    CComponentLoader* loader = nullptr; // the converter's
    COpenLogFiles* logFiles = nullptr;  // the open-file budget of every log
    std::string keywordFile;
    QString documentsFolder;
};

class CSessionWindow {
public:
    // What the window asks of the application: another window, the program's end, and word
    // that it has closed (the application then lets it go, outside the close's own call).
    struct Host {
        std::function<void()> newWindow;
        std::function<void()> exitProgram;
        std::function<void(CSessionWindow*)> closed;
        // This window's options dialog closed: the shared settings may have changed.
        std::function<void(CSessionWindow*)> settingsChanged;
    };

    CSessionWindow(const SharedServices& shared, Host host);
    ~CSessionWindow();
    CSessionWindow(const CSessionWindow&) = delete;
    CSessionWindow& operator=(const CSessionWindow&) = delete;

    // Builds the window and its session; false when the session cannot start.
    bool Start();
    void Show();
    // The session closes (a connection ends with the stored quit message); the window stays
    // until destroyed.
    void CloseSession();

    CMainFrame* Frame() const { return m_frame.get(); }
    CChatView* View() const { return m_view; }
    CChatDoc* Doc() const { return m_doc.get(); }
    CDialogHost* Dialogs() const { return m_dialogs.get(); }

private:
    SharedServices m_shared;
    Host m_host;
    std::unique_ptr<CMainFrame> m_frame;
    CChatView* m_view = nullptr; // owned by the frame
    std::unique_ptr<CQtAlerts> m_alerts;
    std::unique_ptr<CDialogHost> m_dialogs;
    std::unique_ptr<CChatDoc> m_doc;
    bool m_closed = false;
};
