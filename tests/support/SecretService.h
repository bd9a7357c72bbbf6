// A real Secret Service for tests: a D-Bus session bus of the test's own (dbus-daemon with its
// own configuration and no service files, so nothing is ever started on demand), and on it
// GNOME Keyring's daemon, its "login" collection created and unlocked with a test password in a
// temporary data folder. The process's environment is pointed at that bus, so the program's own
// code finds it as it would find the desktop's.
#pragma once

#include "support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <utility>

namespace testsupport {

class SecretService {
public:
    static constexpr const char* kDaemon = "gnome-keyring-daemon";
    static bool DaemonInstalled() {
        return !QStandardPaths::findExecutable(QString::fromLatin1(kDaemon)).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
    }

    // The bus, then the keyring on it; the environment is pointed at the bus. Empty on success,
    // else what failed.
    //
    // Once per process: libsecret keeps the first bus it reached, so a second service in the same
    // process would go unasked. ctest runs every test in a process of its own; a whole program
    // run by hand fails here, clearly, instead of waiting on the first bus.
    std::string Start() {
        static bool startedBefore = false;
        if (std::exchange(startedBefore, true))
            return "a Secret Service was already started in this process: run these tests one "
                   "per process (ctest does, or --gtest_filter one test)";
        if (!m_dir.isValid())
            return "no temporary folder";
        std::string failure = m_bus.Start();
        if (!failure.empty())
            return failure;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address.toUtf8());
        return StartKeyring();
    }

    // Takes the keyring off the bus: from then on the service's name has no owner, and every
    // request for it fails, as on a desktop whose keyring stopped.
    void StopKeyring() {
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
        WaitForOwner(false);
    }

    // The keyring again, on the same bus and with the same data.
    std::string StartKeyring() {
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        // --unlock reads the login keyring's password from its input, and creates the keyring
        // with it when there is none.
        m_keyring.start(QString::fromLatin1(kDaemon),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets"), QStringLiteral("--replace")});
        if (!m_keyring.waitForStarted(5000))
            return "gnome-keyring-daemon did not start";
        // Written now: the waits below do not run the event loop that would write it later.
        m_keyring.write("zephtal-test");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();
        if (!WaitForOwner(true) || !WaitForDefaultCollection())
            return "gnome-keyring-daemon did not offer an unlocked collection on the bus: " +
                   m_keyring.readAll().toStdString();
        return {};
    }

    ~SecretService() {
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("secret-service-probe"));
    }

private:
    QDBusConnection Probe() {
        return QDBusConnection::connectToBus(m_bus.address, QStringLiteral("secret-service-probe"));
    }
    bool WaitForOwner(bool owned) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QDBusConnection bus = Probe();
            if (bus.isConnected() &&
                bus.interface()
                        ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                        .value() == owned)
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // What QtKeychain writes to is the "default" alias: it names the login collection once the
    // daemon made and unlocked it.
    bool WaitForDefaultCollection() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
            call << QStringLiteral("default");
            const QDBusMessage reply = Probe().call(call, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().first().value<QDBusObjectPath>().path() != QStringLiteral("/"))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir m_dir;
    TestSessionBus m_bus;
    QProcess m_keyring;
};

} // namespace testsupport
