// Debian's ngircd as a real IRC server on a free loopback port, started by the test, and a raw
// second connection to it that plays the other side of a conversation.
#pragma once

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline const char* const kNgircd = "/usr/sbin/ngircd";
inline constexpr int kWaitMs = 10000;

inline std::function<bool(const std::string&)> Containing(std::string part) {
    return [part = std::move(part)](const std::string& line) {
        return line.find(part) != std::string::npos;
    };
}

// Certificates made with the openssl command in a temporary folder: a CA of the test's own, server
// certificates it signed (for "localhost" and 127.0.0.1, or for another name only), and
// self-signed ones. Each is a certificate file and its key file.
// What openssl itself says a certificate's SHA-256 fingerprint is ("AB:CD:..."), or empty.
inline std::string OpensslFingerprint(const std::string& certFile) {
    QProcess openssl;
    openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in",
                              QString::fromStdString(certFile)});
    if (!openssl.waitForFinished(kWaitMs))
        return {};
    const std::string out = openssl.readAllStandardOutput().trimmed().toStdString();
    const std::size_t equals = out.find('=');
    return equals == std::string::npos ? std::string{} : out.substr(equals + 1);
}

class TestCertificates {
public:
    struct Pair {
        std::string certFile;
        std::string keyFile;
    };

    // Empty on success, else what failed.
    std::string Make() {
        if (!m_dir.isValid())
            return "no temporary folder";
        const QString ca = m_dir.filePath("ca");
        std::string failure = Run(
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=Zephtal Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-keyout", ca + ".key", "-out", ca + ".pem"});
        if (failure.empty())
            failure = Signed("localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
        if (failure.empty())
            failure = Signed("otherhost", "subjectAltName=DNS:other.zephtal.test");
        // A negative lifetime ends the validity a day before it begins.
        if (failure.empty())
            failure = Signed("expired", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-1");
        if (failure.empty())
            failure = Signed("client", "extendedKeyUsage=clientAuth");
        if (failure.empty())
            failure = ClientBundles();
        for (const char* name : {"selfsigned", "selfsigned2"})
            if (failure.empty())
                failure =
                    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                         "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                         "-keyout", m_dir.filePath(QString(name) + ".key"), "-out",
                         m_dir.filePath(QString(name) + ".pem")});
        return failure;
    }

    std::string CaFile() const { return m_dir.filePath("ca.pem").toStdString(); }
    // Signed by the test's CA for localhost and 127.0.0.1.
    Pair Localhost() const { return Named("localhost"); }
    // Signed by the test's CA, for another host name only.
    Pair OtherHost() const { return Named("otherhost"); }
    // Signed by the test's CA for localhost, and no longer valid.
    Pair Expired() const { return Named("expired"); }
    // Two different self-signed certificates for localhost and 127.0.0.1.
    Pair SelfSigned() const { return Named("selfsigned"); }
    Pair OtherSelfSigned() const { return Named("selfsigned2"); }
    // A client's certificate signed by the test's CA, with its key in the same PEM file, as a
    // profile names it; and the same with the key encrypted under kClientKeyPassword.
    std::string ClientBundle() const { return m_dir.filePath("client-bundle.pem").toStdString(); }
    std::string EncryptedClientBundle() const {
        return m_dir.filePath("client-encrypted.pem").toStdString();
    }
    // The client certificate with another certificate's key: they do not belong together.
    std::string MismatchedClientBundle() const {
        return m_dir.filePath("client-mismatched.pem").toStdString();
    }
    // The client certificate and its key, each in a file of its own.
    Pair Client() const { return Named("client"); }
    static constexpr const char* kClientKeyPassword = "秘密 key-pass";

private:
    Pair Named(const char* name) const {
        return {m_dir.filePath(QString(name) + ".pem").toStdString(),
                m_dir.filePath(QString(name) + ".key").toStdString()};
    }

    std::string Signed(const char* name, const char* altNames, const char* days = "2") {
        const QString base = m_dir.filePath(name);
        QFile extensions(base + ".ext");
        if (!extensions.open(QIODevice::WriteOnly) || extensions.write(altNames) < 0)
            return "cannot write the extensions file";
        extensions.close();
        std::string failure =
            Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-subj", QString("/CN=") + name, "-keyout", base + ".key", "-out", base + ".csr"});
        if (failure.empty())
            failure = Run({"x509", "-req", "-in", base + ".csr", "-CA", m_dir.filePath("ca.pem"),
                           "-CAkey", m_dir.filePath("ca.key"), "-CAcreateserial", "-days", days,
                           "-extfile", base + ".ext", "-out", base + ".pem"});
        return failure;
    }

    std::string ClientBundles() {
        const QString base = m_dir.filePath("client");
        std::string failure = Run({"pkey", "-in", base + ".key", "-aes256", "-passout",
                                   QString("pass:") + QString::fromUtf8(kClientKeyPassword), "-out",
                                   base + "-encrypted.key"});
        const auto join = [this](const QString& to, const QStringList& parts) {
            QByteArray text;
            for (const QString& part : parts) {
                QFile file(m_dir.filePath(part));
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                text += file.readAll();
            }
            QFile out(m_dir.filePath(to));
            return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
        };
        if (failure.empty() &&
            (!join("client-bundle.pem", {"client.pem", "client.key"}) ||
             !join("client-encrypted.pem", {"client.pem", "client-encrypted.key"}) ||
             !join("client-mismatched.pem", {"client.pem", "localhost.key"})))
            failure = "cannot write the client certificate bundles";
        return failure;
    }

    static std::string Run(const QStringList& arguments) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start("openssl", arguments);
        if (!openssl.waitForFinished(kWaitMs) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0)
            return "openssl " + arguments.join(' ').toStdString() +
                   " failed (install the Debian "
                   "package openssl): " +
                   openssl.readAll().toStdString();
        return {};
    }

    QTemporaryDir m_dir;
};

// What a test's server process has in common: it runs from a temporary folder on a loopback
// port, is killed when the test is done, and keeps what it printed for the failure message.
class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Stop(); }

    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (m_stopGraceMs > 0) {
            m_process.terminate();
            m_process.waitForFinished(m_stopGraceMs);
        }
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
        m_log += m_process.readAll().toStdString();
    }

    quint16 Port() const { return m_port; }
    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    std::string Log() {
        m_log += m_process.readAll().toStdString();
        return m_log;
    }

protected:
    bool Accepts() const { return Accepts(m_port); }
    static bool Accepts(quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        const bool connected = probe.waitForConnected(200);
        probe.abort();
        return connected;
    }

    // Servers that refuse root, or pause under it, run as nobody when the test is root (test
    // machines, containers): the command is wrapped in setpriv, and the temporary folder with
    // everything in it is handed over to nobody.
    static QStringList AsNobody(const QStringList& command) {
        if (::geteuid() != 0)
            return command;
        return QStringList{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                           "--clear-groups"} +
               command;
    }
    bool HandToNobody() const {
        if (::geteuid() != 0)
            return true;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            return false;
        const auto hand = [nobody](const QString& path) {
            return ::chown(path.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) == 0;
        };
        if (!hand(m_dir.path()))
            return false;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (!hand(it.next()))
                return false;
        return true;
    }
    // Starts command[0] with the rest as its arguments.
    bool Launch(const QStringList& command) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(command.front(), command.mid(1));
        return m_process.waitForStarted(kWaitMs);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    std::string m_log;
    // Above zero: Stop asks the server to end (SIGTERM) and waits this long before killing it.
    int m_stopGraceMs = 0;
};

// ngircd in the foreground on a loopback port, configured from a temporary folder; with a
// certificate given, it listens for TLS on a second loopback port too.
class NgircdProcess : public ServerProcess {
public:
    // Before Start: serve TLS with this certificate and key.
    void SetTls(TestCertificates::Pair certificate) { m_certificate = std::move(certificate); }
    quint16 TlsPort() const { return m_tlsPort; }
    // Before Start: the network name its 005 gives (two servers in one test tell apart by it).
    void SetNetworkName(std::string name) { m_network = std::move(name); }

    // Empty on success, else why the server did not come up.
    std::string Start() {
        if (!QFileInfo(kNgircd).isExecutable())
            return std::string(kNgircd) + " is missing: install the Debian package ngircd "
                                          "(tools/install-deps.sh lists it)";
        if (!m_dir.isValid())
            return "no temporary folder";
        // Another program may take the free port before ngircd binds it; ngircd then exits.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = testsupport::FreeLoopbackPort();
            if (m_certificate)
                do
                    m_tlsPort = testsupport::FreeLoopbackPort();
                while (m_tlsPort == m_port);
            if (!WriteConfig())
                return "cannot write the configuration";
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(kNgircd, {"-n", "-f", m_dir.filePath("ngircd.conf")});
            if (!m_process.waitForStarted(kWaitMs))
                return "ngircd did not start: " + m_process.errorString().toStdString();
            WaitUntil([this] { return !IsRunning() || Accepts(); }, kWaitMs);
            if (IsRunning() && Accepts() && (!m_certificate || Accepts(m_tlsPort)))
                return {};
            Stop();
        }
        return "ngircd did not listen on 127.0.0.1; its output:\n" + Log();
    }

private:
    bool WriteConfig() {
        // An empty include folder keeps the host's /etc/ngircd snippets out.
        const QString includes = m_dir.filePath("conf.d");
        if (!QDir().mkpath(includes))
            return false;
        std::string text = "[Global]\n"
                           "Name = irc.zephtal.test\n"
                           "Network = " +
                           m_network +
                           "\n"
                           "Info = Zephtal test server\n"
                           "AdminInfo1 = Zephtal tests\n"
                           "AdminInfo2 = loopback only\n"
                           "AdminEMail = root@localhost\n"
                           "Listen = 127.0.0.1\n"
                           "MotdPhrase = Zephtal test server\n";
        text += "Ports = " + std::to_string(m_port) + "\n";
        // Started as root, ngircd drops to "nobody" by itself; it reads this folder before
        // that and writes nothing afterwards (no PID file, no MOTD file, no chroot). Anyone
        // else keeps their own IDs instead of failing to switch to nobody.
        if (::geteuid() != 0) {
            text += "ServerUID = " + std::to_string(::getuid()) + "\n";
            text += "ServerGID = " + std::to_string(::getgid()) + "\n";
        }
        text += "[Limits]\n"
                // Throttling would stretch the test to seconds per burst.
                "MaxPenaltyTime = 0\n"
                "MaxConnectionsIP = 0\n"
                // After a crashed test run the server does not linger for long.
                "IdleTimeout = 60\n"
                "[Options]\n"
                "DNS = no\n"
                "Ident = no\n"
                "PAM = no\n";
        text += "IncludeDir = " + includes.toStdString() + "\n";
        if (m_certificate)
            text += "[SSL]\n"
                    "CertFile = " +
                    m_certificate->certFile +
                    "\n"
                    "KeyFile = " +
                    m_certificate->keyFile +
                    "\n"
                    "Ports = " +
                    std::to_string(m_tlsPort) + "\n";
        QFile file(m_dir.filePath("ngircd.conf"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.data(), qint64(text.size())) == qint64(text.size());
    }

    quint16 m_tlsPort = 0;
    std::optional<TestCertificates::Pair> m_certificate;
    std::string m_network = "ZephtalNet";
};

// The other channel member, speaking raw IRC: sends bytes as given, keeps every line it receives.
class RawPeer {
public:
    RawPeer() {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { OnReadable(); });
    }

    bool Connect(quint16 port) {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return m_socket.waitForConnected(kWaitMs);
    }

    void Send(const std::string& bytes) {
        m_socket.write(bytes.data(), qint64(bytes.size()));
        m_socket.flush();
    }

    // Waits for the first line after those already taken that matches; the lines before it are
    // taken too.
    std::optional<std::string> TakeLine(const std::function<bool(const std::string&)>& match) {
        std::optional<std::string> found;
        WaitUntil(
            [&] {
                for (; m_next < m_lines.size(); ++m_next)
                    if (match(m_lines[m_next])) {
                        found = m_lines[m_next++];
                        return true;
                    }
                return false;
            },
            kWaitMs);
        return found;
    }

    // False once the server closed the connection (and the close was taken in).
    bool IsOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    std::string Transcript() const {
        std::string all;
        for (const std::string& line : m_lines)
            all += line;
        return all;
    }

private:
    void OnReadable() {
        const QByteArray bytes = m_socket.readAll();
        m_partial.append(bytes.constData(), std::size_t(bytes.size()));
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, end + 1));
            m_partial.erase(0, end + 1);
        }
    }

    QTcpSocket m_socket;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
};

} // namespace testsupport
