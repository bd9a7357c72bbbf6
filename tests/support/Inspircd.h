// Debian's InspIRCd with its IRCv3 modules as a real IRC server on free loopback ports, and
// Debian's Atheme services linked to it for SASL, both started by the test from generated
// configurations: a plain listener, a TLS one that asks for client certificates, and one
// services account (password, and certificate fingerprints for EXTERNAL) in the services'
// database before they start.
#pragma once

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/Ngircd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline const char* const kInspircd = "/usr/sbin/inspircd";
inline const char* const kAtheme = "/usr/bin/atheme-services";
inline const char* const kInspircdModules = "/usr/lib/inspircd/modules";

// The capabilities a client is offered by the server the fixture configures.
inline const char* const kInspircdName = "irc.zephtal.test";
inline const char* const kServicesName = "services.zephtal.test";

namespace inspircd_detail {

inline bool WriteText(const QString& path, const std::string& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

inline std::string ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string{};
}

// Atheme keeps a certificate fingerprint as lower-case hex without separators.
inline std::string AthemeFingerprint(const std::string& fingerprint) {
    std::string hex;
    for (char c : fingerprint)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += char(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

} // namespace inspircd_detail

// Atheme linked to the server's link port as services.zephtal.test, with NickServ (certificate
// list included) and SaslServ (PLAIN and EXTERNAL).
class AthemeProcess : public ServerProcess {
public:
    struct Account {
        std::string name = "zuser";
        std::string password = "zsecret";
        // SHA-256 fingerprints ("AB:CD:..." or plain hex) that log this account in by EXTERNAL.
        std::vector<std::string> certificates;
    };

    // Empty on success (the process runs; whether it linked is the server's to tell).
    std::string Start(quint16 linkPort, const std::string& sendPassword,
                      const std::string& receivePassword, const Account& account) {
        if (!QFileInfo(kAtheme).isExecutable())
            return std::string(kAtheme) + " is missing: install the Debian package "
                                          "atheme-services (tools/install-deps.sh lists it)";
        if (!m_dir.isValid())
            return "no temporary folder";
        if (!WriteConfig(linkPort, sendPassword, receivePassword) || !WriteDatabase(account))
            return "cannot write the services' configuration";
        if (!HandToNobody())
            return "cannot hand the services' folder to nobody";
        m_process.setWorkingDirectory(m_dir.path());
        const auto file = [this](const char* name) { return m_dir.filePath(name); };
        if (!Launch(AsNobody({kAtheme, "-n", "-c", file("atheme.conf"), "-l", file("atheme.log"),
                              "-p", file("atheme.pid"), "-D", m_dir.path()})))
            return "atheme did not start: " + m_process.errorString().toStdString();
        return {};
    }

    std::string ServicesLog() const {
        return inspircd_detail::ReadText(m_dir.filePath("atheme.log"));
    }

private:
    bool WriteConfig(quint16 linkPort, const std::string& sendPassword,
                     const std::string& receivePassword) const {
        std::string text;
        for (const char* module :
             {"protocol/inspircd", "backend/opensex", "crypto/pbkdf2v2", "nickserv/main",
              "nickserv/identify", "nickserv/register", "nickserv/cert", "nickserv/info",
              "saslserv/main", "saslserv/plain", "saslserv/external"})
            text += std::string("loadmodule \"modules/") + module + "\";\n";
        text += "serverinfo {\n"
                "\tname = \"" +
                std::string(kServicesName) +
                "\";\n"
                "\tdesc = \"Zephtal test services\";\n"
                "\tnumeric = \"00A\";\n"
                // Seconds before linking again after the link dropped.
                "\trecontime = 1;\n"
                "\tnetname = \"zephtal\";\n"
                "\thidehostsuffix = \"users.zephtal\";\n"
                "\tadminname = \"Zephtal tests\";\n"
                "\tadminemail = \"root@localhost\";\n"
                "\tregisteremail = \"root@localhost\";\n"
                // No mail ever leaves the machine.
                "\tmta = \"/bin/false\";\n"
                "\tloglevel = { error; info; admin; network; };\n"
                "\tmaxlogins = 50;\n"
                "\tmaxusers = 50;\n"
                "\tmdlimit = 30;\n"
                "\temaillimit = 10;\n"
                "\temailtime = 300;\n"
                "\tauth = none;\n"
                "\tcasemapping = rfc1459;\n"
                "};\n"
                "uplink \"" +
                std::string(kInspircdName) +
                "\" {\n"
                "\thost = \"127.0.0.1\";\n"
                "\tsend_password = \"" +
                sendPassword +
                "\";\n"
                "\treceive_password = \"" +
                receivePassword +
                "\";\n"
                "\tport = " +
                std::to_string(linkPort) +
                ";\n"
                "};\n"
                "nickserv {\n"
                "\tnick = \"NickServ\";\n"
                "\tuser = \"NickServ\";\n"
                "\thost = \"services.zephtal.test\";\n"
                "\treal = \"Nickname Services\";\n"
                "\tmaxnicks = 5;\n"
                "\texpire = 30;\n"
                "};\n"
                "saslserv {\n"
                "\tnick = \"SaslServ\";\n"
                "\tuser = \"SaslServ\";\n"
                "\thost = \"services.zephtal.test\";\n"
                "\treal = \"SASL Authentication Agent\";\n"
                "};\n"
                // The tests log in and fail in quick succession from one address.
                "general {\n"
                "\tflood_msgs = 0;\n"
                "\tflood_time = 10;\n"
                "\tratelimit_uses = 0;\n"
                "\tratelimit_period = 60;\n"
                "\tkline_time = 7;\n"
                "\tcommit_interval = 5;\n"
                "\tdefault_clone_allowed = 50;\n"
                "\tdefault_clone_warn = 40;\n"
                "\tuplink_sendq_limit = 1048576;\n"
                "\tlanguage = \"en\";\n"
                "};\n";
        return inspircd_detail::WriteText(m_dir.filePath("atheme.conf"), text);
    }

    // The account as the services' own database holds it: a password without the "crypted"
    // flag is compared as it stands (and hashed on the first login), the fingerprints as
    // NickServ CERT ADD would have stored them.
    bool WriteDatabase(const Account& account) const {
        const std::string registered = "1797000000";
        std::string text = "DBV 12\n"
                           "MU AAAAAAAAB " +
                           account.name + " " + account.password + " " + account.name +
                           "@zephtal.example " + registered + " " + registered +
                           " + default\n"
                           "MN " +
                           account.name + " " + account.name + " " + registered + " " + registered +
                           "\n";
        for (const std::string& fingerprint : account.certificates)
            text += "MCFP " + account.name + " " + inspircd_detail::AthemeFingerprint(fingerprint) +
                    "\n";
        return inspircd_detail::WriteText(m_dir.filePath("services.db"), text);
    }
};

// InspIRCd in the foreground with the IRCv3 modules, SASL through the services, a TLS listener
// (when given a certificate) that asks every client for its certificate, and an operator
// account that may CHGHOST.
class InspircdProcess : public ServerProcess {
public:
    using Account = AthemeProcess::Account;
    static constexpr const char* kOperName = "zoper";
    static constexpr const char* kOperPassword = "zoperpass";

    InspircdProcess() = default;
    // Before Start: serve TLS with this certificate and key.
    void SetTls(TestCertificates::Pair certificate) { m_certificate = std::move(certificate); }
    // Before Start: the services account.
    void SetAccount(Account account) { m_account = std::move(account); }
    const Account& GetAccount() const { return m_account; }
    quint16 TlsPort() const { return m_tlsPort; }

    // Empty on success, else why the server or its services did not come up. Success means a
    // client is offered SASL with the services' mechanisms: they are linked.
    std::string Start() {
        if (!QFileInfo(kInspircd).isExecutable())
            return std::string(kInspircd) + " is missing: install the Debian package inspircd "
                                            "(tools/install-deps.sh lists it)";
        if (!m_dir.isValid())
            return "no temporary folder";
        bool listening = false;
        for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
            m_port = FreeLoopbackPort();
            do
                m_linkPort = FreeLoopbackPort();
            while (m_linkPort == m_port);
            if (m_certificate)
                do
                    m_tlsPort = FreeLoopbackPort();
                while (m_tlsPort == m_port || m_tlsPort == m_linkPort);
            if (!WriteConfig())
                return "cannot write the configuration";
            if (!HandToNobody())
                return "cannot hand the temporary folder to nobody";
            // Cores of a crash on the way out stay in the temporary folder.
            m_process.setWorkingDirectory(m_dir.path());
            if (!Launch(AsNobody({kInspircd, "--nofork", "--nopid", "--config",
                                  m_dir.filePath("inspircd.conf")})))
                return "inspircd did not start: " + m_process.errorString().toStdString();
            const auto up = [this] {
                return Accepts() && Accepts(m_linkPort) && (!m_certificate || Accepts(m_tlsPort));
            };
            WaitUntil([&] { return !IsRunning() || up(); }, kWaitMs);
            listening = IsRunning() && up();
            if (!listening)
                Stop();
        }
        if (!listening)
            return "inspircd did not listen on 127.0.0.1; its output:\n" + Log() +
                   "\n--- its log:\n" + ServerLog();
        const std::string failure =
            m_services.Start(m_linkPort, kLinkFromServices, kLinkToServices, m_account);
        if (!failure.empty())
            return failure;
        if (!WaitUntil([this] { return !m_services.IsRunning() || OffersSasl(); }, kWaitMs) ||
            !m_services.IsRunning())
            return "the services did not link: the server offers no SASL.\n--- services:\n" +
                   m_services.Log() + "\n" + m_services.ServicesLog() + "\n--- server:\n" +
                   ServerLog();
        return {};
    }

    std::string ServerLog() const { return inspircd_detail::ReadText(m_dir.filePath("ircd.log")); }
    std::string ServicesLog() { return m_services.Log() + m_services.ServicesLog(); }

    // What a new connection is offered by CAP LS 302, every line of it.
    std::string CapabilityList() const {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        if (!probe.waitForConnected(kWaitMs))
            return {};
        probe.write("CAP LS 302\r\n");
        std::string offered;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            while (probe.canReadLine()) {
                const std::string line = probe.readLine().trimmed().toStdString();
                const std::size_t ls = line.find(" CAP * LS ");
                if (ls == std::string::npos)
                    continue;
                const std::size_t colon = line.find(" :", ls);
                if (colon != std::string::npos)
                    offered += line.substr(colon + 2) + " ";
                // "CAP * LS * :..." says more lines follow.
                if (line.compare(ls, 12, " CAP * LS * ") != 0) {
                    probe.write("QUIT\r\n");
                    probe.waitForBytesWritten(1000);
                    return offered;
                }
            }
            if (!probe.waitForReadyRead(200) && probe.state() != QAbstractSocket::ConnectedState)
                break;
        }
        return {};
    }

private:
    static constexpr const char* kLinkToServices = "zephtal-to-services";
    static constexpr const char* kLinkFromServices = "zephtal-from-services";

    // The services announce their mechanisms a moment after the link: until then SASL is
    // offered without them.
    bool OffersSasl() const {
        const std::string offered = " " + CapabilityList();
        return offered.find(" sasl=") != std::string::npos;
    }

    bool WriteConfig() const {
        const auto path = [this](const char* name) { return m_dir.filePath(name).toStdString(); };
        std::string text =
            "<server name=\"" + std::string(kInspircdName) +
            "\" description=\"Zephtal test server\" network=\"zephtal\">\n"
            "<admin name=\"Zephtal tests\" nick=\"admin\" email=\"root@localhost\">\n"
            "<path datadir=\"" +
            m_dir.path().toStdString() + "\" logdir=\"" + m_dir.path().toStdString() +
            "\" moduledir=\"" + kInspircdModules +
            "\">\n"
            "<bind address=\"127.0.0.1\" port=\"" +
            std::to_string(m_port) +
            "\" type=\"clients\">\n"
            "<bind address=\"127.0.0.1\" port=\"" +
            std::to_string(m_linkPort) + "\" type=\"servers\">\n";
        if (m_certificate) {
            text += "<bind address=\"127.0.0.1\" port=\"" + std::to_string(m_tlsPort) +
                    "\" type=\"clients\" sslprofile=\"Clients\">\n"
                    "<sslprofile name=\"Clients\" provider=\"gnutls\" certfile=\"" +
                    path("server.pem") + "\" keyfile=\"" + path("server.key") +
                    "\" hash=\"sha256\" requestclientcert=\"yes\">\n"
                    "<module name=\"ssl_gnutls\">\n"
                    "<module name=\"sslinfo\">\n";
        }
        // One address holds every test client; no lookups of names or idents, no fake lag
        // (the tests send in bursts), services on the loopback link only.
        text += "<connect name=\"main\" allow=\"127.0.0.1\" maxchans=\"20\" timeout=\"20\" "
                "pingfreq=\"2m\" hardsendq=\"1M\" softsendq=\"65536\" recvq=\"10K\" "
                "threshold=\"1000\" commandrate=\"100000\" fakelag=\"no\" localmax=\"100\" "
                "globalmax=\"100\" resolvehostnames=\"no\" useident=\"no\" limit=\"5000\">\n"
                "<dns server=\"127.0.0.1\" timeout=\"1\">\n"
                "<options defaultmodes=\"nt\" casemapping=\"rfc1459\">\n"
                "<security hideulines=\"no\">\n"
                "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\" "
                "target=\"" +
                path("ircd.log") +
                "\">\n"
                "<files motd=\"" +
                path("motd.txt") + "\">\n";
        for (const char* module :
             {"cap", "ircv3", "ircv3_capnotify", "ircv3_servertime", "ircv3_echomessage",
              "ircv3_accounttag", "ircv3_batch", "ircv3_ctctags", "ircv3_chghost", "ircv3_msgid",
              "ircv3_invitenotify", "chghost", "namesx", "uhnames", "services_account", "sasl",
              "svshold", "spanningtree"})
            text += std::string("<module name=\"") + module + "\">\n";
        text += "<sasl target=\"" + std::string(kServicesName) +
                "\">\n"
                "<link name=\"" +
                std::string(kServicesName) + "\" ipaddr=\"127.0.0.1\" port=\"" +
                std::to_string(m_linkPort) + "\" allowmask=\"127.0.0.0/8\" sendpass=\"" +
                kLinkToServices + "\" recvpass=\"" + kLinkFromServices +
                "\">\n"
                "<uline server=\"" +
                std::string(kServicesName) +
                "\" silent=\"yes\">\n"
                "<class name=\"ZephtalOper\" commands=\"*\" privs=\"*\" usermodes=\"*\" "
                "chanmodes=\"*\">\n"
                "<type name=\"ZephtalOper\" classes=\"ZephtalOper\">\n"
                "<oper name=\"" +
                std::string(kOperName) + "\" password=\"" + kOperPassword +
                "\" host=\"*@127.0.0.1\" type=\"ZephtalOper\">\n";
        if (!inspircd_detail::WriteText(m_dir.filePath("inspircd.conf"), text) ||
            !inspircd_detail::WriteText(m_dir.filePath("motd.txt"), "Zephtal test server\n"))
            return false;
        // The server reads its certificate as nobody: a copy of its own, beside the config.
        if (m_certificate) {
            for (const auto& [from, to] : {std::pair{m_certificate->certFile, "server.pem"},
                                           std::pair{m_certificate->keyFile, "server.key"}}) {
                QFile::remove(m_dir.filePath(to));
                if (!QFile::copy(QString::fromStdString(from), m_dir.filePath(to)))
                    return false;
            }
        }
        return true;
    }

    std::optional<TestCertificates::Pair> m_certificate;
    Account m_account;
    quint16 m_linkPort = 0;
    quint16 m_tlsPort = 0;
    AthemeProcess m_services;
};

} // namespace testsupport
