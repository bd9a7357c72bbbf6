/*
 * Names a local socket after the SHA-256 of the settings file's absolute path. It then either asks
 * a program listening there for a new window (AskRunning) or becomes that program (Listen). Each
 * side sends one line: the asker writes kRequest once connected and expects exactly kAnswer back.
 * The server checks the request, answers, disconnects and calls openWindow. Timers of kAnswerMs
 * bound the wait on both sides. Listen removes a socket it finds in use, which is sound only after
 * AskRunning has found nobody answering there.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cstring>

namespace {

// A request is one short line; a peer that sends more is not one of us.
constexpr qint64 kMaxRequest = 64;

} // namespace

CSingleInstance::CSingleInstance(const QString& settingsFile, const QString& folder,
                                 QObject* parent)
    : QObject(parent) {
    const QString dir = folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                            : folder;
    const QByteArray key = QCryptographicHash::hash(
        QFile::encodeName(QFileInfo(settingsFile).absoluteFilePath()), QCryptographicHash::Sha256);
    // "zephtal-" plus the first 16 hex digits (8 bytes) of the hash, the same for every start with
    // the same absolute settings path.
    m_path =
        QDir(dir).filePath(QStringLiteral("zephtal-") + QString::fromLatin1(key.toHex().left(16)));
}

CSingleInstance::~CSingleInstance() {
    // Our socket goes with us, so the next start listens at once.
    if (m_server)
        m_server->close();
}

void CSingleInstance::AskRunning(std::function<void(bool)> done) {
    m_done = std::move(done);
    m_asking = new QLocalSocket(this);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { Finish(false); });
    connect(m_asking, &QLocalSocket::connected, this,
            [this] { m_asking->write(kRequest, qint64(std::strlen(kRequest))); });
    connect(m_asking, &QLocalSocket::readyRead, this, [this] {
        // A partial line waits for more bytes, unless more than kMaxRequest of them pile up with
        // no newline.
        if (!m_asking->canReadLine()) {
            if (m_asking->bytesAvailable() > kMaxRequest)
                Finish(false);
            return;
        }
        // Any reply other than exactly kAnswer counts as no program.
        Finish(m_asking->readLine(kMaxRequest) == kAnswer);
    });
    connect(m_asking, &QLocalSocket::errorOccurred, this, [this] { Finish(false); });
    m_timeout->start(kAnswerMs);
    m_asking->connectToServer(m_path);
}

void CSingleInstance::Finish(bool opened) {
    // Only the first of answer, error or timeout gets through. Clearing m_done before the abort
    // means any signal the abort raises returns here at once.
    if (!m_done)
        return;
    auto done = std::move(m_done);
    m_done = nullptr;
    m_timeout->stop();
    m_asking->abort();
    done(opened);
}

bool CSingleInstance::Listen(std::function<void()> openWindow) {
    m_openWindow = std::move(openWindow);
    m_server = new QLocalServer(this);
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Nobody answered there (AskRunning said so), so the socket is a dead program's.
        if (m_server->serverError() != QAbstractSocket::AddressInUseError ||
            !QLocalServer::removeServer(m_path) || !m_server->listen(m_path)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting peers, so all are taken.
        while (QLocalSocket* peer = m_server->nextPendingConnection())
            Serve(peer);
    });
    return true;
}

void CSingleInstance::Serve(QLocalSocket* peer) {
    // Covers both endings below: the abort and disconnectFromServer.
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // A peer that never finishes its line is let go.
    QTimer::singleShot(kAnswerMs, peer, [peer] { peer->abort(); });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() > kMaxRequest)
                peer->abort();
            return;
        }
        // A wrong request is dropped without an answer and opens no window.
        if (peer->readLine(kMaxRequest) != kRequest) {
            peer->abort();
            return;
        }
        peer->write(kAnswer, qint64(std::strlen(kAnswer)));
        peer->disconnectFromServer();
        if (m_openWindow)
            m_openWindow();
    });
}
