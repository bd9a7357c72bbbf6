// What the parts of a session share: the settings, the user interface, the options, the client
// and the lines it shows. Each part keeps references to these only, never to the session itself.
#pragma once

#include "irc/IrcClient.h"
#include "logs/LogFile.h"
#include "session/DisplayOperations.h"
#include "settings/Secrets.h"

#include <QDateTime>

#include <memory>
#include <string>

class CComponentLoader;
class CSettingsStore;

// The user-interface side the session talks to.
struct SessionUi {
    IViewOperations* view = nullptr;
    IFrameOperations* frame = nullptr;
    IAlertDisplay* alerts = nullptr;
    IBeeper* beeper = nullptr;
    ISessionDialogs* dialogs = nullptr;
};

struct SessionOptions {
    std::string keywordFile = "Keyword.txt";
    CComponentLoader* loader = nullptr; // the program's own when null
    CLogFile::Clock clock = &zephtal::LocalNow;
    IrcTransportFactory transports; // the TCP socket when empty
    // The passwords' store: a profile connects once it has answered. None: the settings
    // hold them from the start.
    CSecrets* secrets = nullptr;
    // The open-file budget the logs share; null: the session keeps one of its own.
    COpenLogFiles* logFiles = nullptr;
};

// The finished lines a session shows, and whether a line calls for the user.
class ISessionDisplay {
public:
    // "HH:MM " by the session's clock, for a line that goes to no log.
    virtual std::string StampNow() = 0;
    virtual void PutAppLine(const std::string& text, bool error = false) = 0;
    virtual void PutConsoleLine(const std::string& source, const std::string& text,
                                bool highlight = false) = 0;
    virtual void PutServerConsoleLine(const std::string& text) = 0;
    virtual void PutReplyLine(const std::string& text) = 0;
    virtual void PutPageLine(const std::string& target, const std::string& line,
                             bool highlight = false, bool toUser = false,
                             const QDateTime& said = QDateTime()) = 0;
    virtual void PutChannelServerLine(const std::string& target, const std::string& text) = 0;
    virtual bool MatchKeyword(const std::string& sender, const std::string& text) = 0;

protected:
    ~ISessionDisplay() = default;
};

struct SessionContext {
    CSettingsStore& settings;
    const SessionUi& ui;
    const SessionOptions& options;
    // Made by the new-document step, gone after the close step.
    const std::unique_ptr<CIrcClient>& client;
    ISessionDisplay& display;
};
