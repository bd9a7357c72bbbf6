// One running program per settings file. The first start listens on a local socket in the
// user's runtime folder (user-only), named for its settings file; a later start asks it for a new
// window and ends, so two processes never write the same settings and log files. Both sides run
// on the event loop: nothing here waits.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QTimer;

class CSingleInstance final : public QObject {
public:
    // What a later start sends, and the running program's answer.
    static constexpr const char* kRequest = "zephtal new-window\n";
    static constexpr const char* kAnswer = "ok\n";
    // A running program that takes longer than this to answer is taken for none.
    static constexpr int kAnswerMs = 3000;

    // `folder`: where the socket lives; the user's runtime folder when empty.
    CSingleInstance(const QString& settingsFile, const QString& folder = {},
                    QObject* parent = nullptr);
    ~CSingleInstance() override;

    // The socket's path: the settings file's path hashed, so every settings file has its own.
    const QString& SocketPath() const { return m_path; }

    // Asks a running program for a window: `done(true)` once it said it opened one, `done(false)`
    // when none answers (no socket, a stale one, or silence).
    void AskRunning(std::function<void(bool opened)> done);

    // Becomes the running program: each later start's request calls `openWindow`. A stale socket
    // left by a program that ended without removing it is replaced. False when it cannot listen
    // (the program then runs alone, as before).
    bool Listen(std::function<void()> openWindow);

private:
    void Finish(bool opened);
    void Serve(QLocalSocket* peer);

    QString m_path;
    QLocalServer* m_server = nullptr;
    QLocalSocket* m_asking = nullptr;
    QTimer* m_timeout = nullptr;
    std::function<void(bool)> m_done;
    std::function<void()> m_openWindow;
};
