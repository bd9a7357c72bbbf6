// Debian's ZNC as a real bouncer on a free loopback port, configured from a temporary folder:
// one user with a password, one network pointing at a server the test started, one channel.
#pragma once

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/Ngircd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include <string>

namespace testsupport {

inline const char* const kZnc = "/usr/bin/znc";

class ZncProcess : public ServerProcess {
public:
    struct Account {
        std::string user = "zuser";
        std::string password = "zsecret";
        std::string nick = "zephtal";
        std::string channel = "#zephtal";
        // ZNC's default forgets a channel's buffer once played; off, every attach plays it all.
        bool clearBuffer = true;
    };

    // Empty on success, else why the bouncer did not come up.
    std::string Start(quint16 ircPort, const Account& account) {
        if (!QFileInfo(kZnc).isExecutable())
            return std::string(kZnc) + " is missing: install the Debian package znc "
                                       "(tools/install-deps.sh lists it)";
        if (!m_dir.isValid())
            return "no temporary folder";
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = FreeLoopbackPort();
            if (!WriteConfig(ircPort, account))
                return "cannot write the configuration";
            // ZNC run as root pauses half a minute before it starts.
            if (!HandToNobody())
                return "cannot hand the data folder to nobody";
            if (!Launch(AsNobody({kZnc, "--foreground", "--no-color", "--datadir", m_dir.path()})))
                return "znc did not start: " + m_process.errorString().toStdString();
            WaitUntil([this] { return !IsRunning() || Accepts(); }, kWaitMs);
            if (IsRunning() && Accepts())
                return {};
            Stop();
        }
        return "znc did not listen on 127.0.0.1; its output:\n" + Log();
    }

private:
    bool WriteConfig(quint16 ircPort, const Account& a) {
        const QString configs = m_dir.filePath("configs");
        if (!QDir().mkpath(configs))
            return false;
        // ZNC keeps salted SHA-256: the hash of the password followed by the salt.
        const std::string salt = "zephtalsaltzephtalsa";
        const std::string hash =
            QCryptographicHash::hash(QByteArray::fromStdString(a.password + salt),
                                     QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        const std::string text = "Version = 1.8.2\n"
                                 // Networks connect at once, and may come back at once.
                                 "ConnectDelay = 1\n"
                                 "ServerThrottle = 1\n"
                                 "<Listener listener0>\n"
                                 "\tAllowIRC = true\n"
                                 "\tAllowWeb = false\n"
                                 "\tHost = 127.0.0.1\n"
                                 "\tIPv4 = true\n"
                                 "\tIPv6 = false\n"
                                 "\tPort = " +
                                 std::to_string(m_port) +
                                 "\n"
                                 "\tSSL = false\n"
                                 "</Listener>\n"
                                 "<User " +
                                 a.user +
                                 ">\n"
                                 "\tAdmin = true\n"
                                 "\tNick = " +
                                 a.nick + "\n\tAltNick = " + a.nick + "_\n\tIdent = " + a.nick +
                                 "\n"
                                 "\tRealName = Zephtal test\n"
                                 "\tBuffer = 50\n"
                                 "\tAutoClearChanBuffer = " +
                                 std::string(a.clearBuffer ? "true" : "false") +
                                 "\n"
                                 "\t<Pass password>\n"
                                 "\t\tMethod = sha256\n"
                                 "\t\tHash = " +
                                 hash + "\n\t\tSalt = " + salt +
                                 "\n"
                                 "\t</Pass>\n"
                                 "\t<Network test>\n"
                                 "\t\tServer = 127.0.0.1 " +
                                 std::to_string(ircPort) +
                                 "\n"
                                 "\t\t<Chan " +
                                 a.channel +
                                 ">\n"
                                 "\t\t</Chan>\n"
                                 "\t</Network>\n"
                                 "</User>\n";
        QFile file(configs + "/znc.conf");
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.data(), qint64(text.size())) == qint64(text.size());
    }
};

} // namespace testsupport
