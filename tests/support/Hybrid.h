// Debian's ircd-hybrid as a real IRC server on a free loopback port, started by the test: a
// server of the family that kills a client whose unparsed input outgrows its receive queue
// ("Excess Flood"), kept at Debian's flood rules for its users.
#pragma once

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/Ngircd.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <unistd.h>

#include <string>

namespace testsupport {

// ircd-hybrid conflicts with ngircd, so tools/install-deps.sh unpacks its Debian package here
// rather than installing it; an installed one is taken too.
inline const char* const kHybridUnpacked =
    "/usr/local/lib/zephtal-test/ircd-hybrid/usr/sbin/ircd-hybrid";
inline const char* const kHybridInstalled = "/usr/sbin/ircd-hybrid";
// The server loads its modules from here whatever its configuration says.
inline const char* const kHybridModules = "/usr/lib/ircd-hybrid/modules";

// A name server on a loopback address of its own that knows no names: every query gets
// NXDOMAIN at once, so the server's reverse lookup of 127.0.0.1 ends without leaving loopback.
// Port 53 is the superuser's.
class NoNamesResolver {
public:
    NoNamesResolver() {
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { Answer(); });
    }

    bool Listen() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const quint32 address = (127u << 24) |
                                    (QRandomGenerator::global()->bounded(1u, 255u) << 16) |
                                    (QRandomGenerator::global()->bounded(1u, 255u) << 8) |
                                    QRandomGenerator::global()->bounded(1u, 255u);
            if (m_socket.bind(QHostAddress(address), 53))
                return true;
        }
        return false;
    }
    QString Address() const { return m_socket.localAddress().toString(); }

private:
    void Answer() {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray query(int(qMax<qint64>(m_socket.pendingDatagramSize(), 0)), '\0');
            QHostAddress from;
            quint16 port = 0;
            if (m_socket.readDatagram(query.data(), query.size(), &from, &port) < 12)
                continue;
            // The question ends after its name's labels, its type and its class.
            int end = 12;
            while (end < query.size() && query[end] != '\0')
                end += 1 + static_cast<unsigned char>(query[end]);
            end += 5;
            if (end > query.size())
                continue;
            QByteArray reply = query.left(end);
            reply[2] = char(0x80 | (query[2] & 0x79)); // a reply; opcode and RD kept
            reply[3] = char(0x83);                     // recursion available; NXDOMAIN
            reply[4] = 0;
            reply[5] = 1; // the one question
            for (int i = 6; i < 12; ++i)
                reply[i] = 0;
            m_socket.writeDatagram(reply, from, port);
        }
    }

    QUdpSocket m_socket;
};

class HybridProcess : public ServerProcess {
public:
    HybridProcess() { m_stopGraceMs = 2000; }

    // The binary to run, or empty when neither an unpacked nor an installed one is there.
    static QString Binary() {
        for (const char* path : {kHybridUnpacked, kHybridInstalled})
            if (QFileInfo(path).isExecutable())
                return path;
        return {};
    }

    // Empty on success, else why the server did not come up.
    std::string Start() {
        const QString binary = Binary();
        if (binary.isEmpty())
            return std::string(kHybridUnpacked) + " is missing: run tools/install-deps.sh";
        if (!QFileInfo(QString(kHybridModules) + "/autoload").isDir())
            return std::string(kHybridModules) + " is missing: run tools/install-deps.sh";
        if (!m_dir.isValid())
            return "no temporary folder";
        // The server has no switch for its reverse lookups and reads /etc/resolv.conf: as root,
        // it gets a private one naming the test's own name server. Elsewhere (a developer's
        // account, or a container that forbids mount namespaces) it asks the system's.
        const bool ownResolver = ::geteuid() == 0 && CanUnshareMounts() && m_resolver.Listen();
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = FreeLoopbackPort();
            if (!WriteConfig() ||
                (ownResolver &&
                 !Write("resolv.conf", "nameserver " + m_resolver.Address().toStdString() + "\n")))
                return "cannot write the configuration";
            if (!HandToNobody())
                return "cannot hand the temporary folder to nobody";
            const auto file = [this](const char* name) { return m_dir.filePath(name); };
            QStringList command =
                AsNobody({binary, "-foreground", "-configfile", file("ircd.conf"), "-logfile",
                          file("ircd.log"), "-pidfile", file("ircd.pid"), "-klinefile",
                          file("kline.db"), "-dlinefile", file("dline.db"), "-xlinefile",
                          file("xline.db"), "-resvfile", file("resv.db")});
            if (ownResolver)
                command = QStringList{"/usr/bin/unshare",
                                      "--mount",
                                      "/bin/sh",
                                      "-c",
                                      "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                      file("resolv.conf")} +
                          command;
            if (!Launch(command))
                return "ircd-hybrid did not start: " + m_process.errorString().toStdString();
            WaitUntil([this] { return !IsRunning() || Accepts(); }, kWaitMs);
            if (IsRunning() && Accepts())
                return {};
            Stop();
        }
        return "ircd-hybrid did not listen on 127.0.0.1; its output:\n" + Log() +
               "\n--- its log:\n" + ServerLog();
    }

    std::string ServerLog() const {
        QFile file(m_dir.filePath("ircd.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string{};
    }

private:
    static bool CanUnshareMounts() {
        static const bool can = [] {
            QProcess probe;
            probe.start("/usr/bin/unshare", {"--mount", "/bin/true"});
            return probe.waitForFinished(kWaitMs) && probe.exitStatus() == QProcess::NormalExit &&
                   probe.exitCode() == 0;
        }();
        return can;
    }

    bool Write(const char* name, const std::string& text) const {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.data(), qint64(text.size())) == qint64(text.size());
    }

    bool WriteConfig() const {
        // The users' class and the flood limits are Debian's (ircd.conf of the package), except
        // that one address may hold several clients: 127.0.0.1 is every test client's. Ident is
        // off so registration does not wait for it; 127.0.0.1 is exempt from the throttle on
        // reconnecting, which the tests do in quick succession.
        std::string text = "serverinfo {\n"
                           "\tname = \"irc.zephtal.test\";\n"
                           "\tdescription = \"Zephtal test server\";\n"
                           "\tnetwork_name = \"zephtal\";\n"
                           "\tnetwork_description = \"Zephtal tests\";\n"
                           "\thub = no;\n"
                           "\tdefault_max_clients = 512;\n"
                           "\tmax_nick_length = 15;\n"
                           "\tmax_topic_length = 300;\n"
                           "};\n"
                           "admin {\n"
                           "\tname = \"Zephtal tests\";\n"
                           "\tdescription = \"loopback only\";\n"
                           "\temail = \"<root@localhost>\";\n"
                           "};\n"
                           "class {\n"
                           "\tname = \"users\";\n"
                           "\tping_time = 90 seconds;\n"
                           "\tnumber_per_ip_local = 20;\n"
                           "\tnumber_per_ip_global = 20;\n"
                           "\tmax_number = 100;\n"
                           "\tcidr_bitlen_ipv4 = 24;\n"
                           "\tcidr_bitlen_ipv6 = 120;\n"
                           "\tnumber_per_cidr = 20;\n"
                           "\tsendq = 100 kbytes;\n"
                           "\trecvq = 2560 bytes;\n"
                           "};\n"
                           "listen {\n"
                           "\thost = \"127.0.0.1\";\n";
        text += "\tport = " + std::to_string(m_port) + ";\n";
        text += "};\n"
                "auth {\n"
                "\tuser = \"*@127.0.0.1\";\n"
                "\tclass = \"users\";\n"
                "};\n"
                "exempt {\n"
                "\tip = \"127.0.0.1\";\n"
                "};\n"
                "general {\n"
                "\tdisable_auth = yes;\n"
                "\tdefault_floodcount = 10;\n"
                "\tdefault_floodtime = 1 second;\n"
                "\tthrottle_count = 1;\n"
                "\tthrottle_time = 2 seconds;\n"
                "};\n"
                "modules {\n";
        text += std::string("\tpath = \"") + kHybridModules + "\";\n";
        text += std::string("\tpath = \"") + kHybridModules + "/autoload\";\n";
        text += "};\n";
        return Write("ircd.conf", text);
    }

    NoNamesResolver m_resolver;
};

} // namespace testsupport
