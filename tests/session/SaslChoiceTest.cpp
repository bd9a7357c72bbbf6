// How to log in with SASL, as a stored profile or the connect dialog gives it, reaches the
// protocol client: the mechanism with PLAIN's account and password, and the client certificate
// only for EXTERNAL, so a certificate chosen once is not shown to a server that was not meant
// to see it.
#include "SessionFixture.h"

#include "irc/IrcClient.h"
#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"

#include <string>

using testsupport::SessionFixture;

namespace {

using Mechanism = IrcSaslOptions::Mechanism;

class SaslChoice : public SessionFixture {};

TEST_F(SaslChoice, ProfileAndDialogValuesReachTheClient) {
    const struct {
        const char* what;
        bool dialog; // else stored profile 1
        SaslValues sasl;
        Mechanism mechanism;
        const char* account;
        const char* password;
        bool plainWithoutTls;
        const char* certificate;
        const char* keyPassword;
    } cases[] = {
        {"profile PLAIN",
         false,
         {"PLAIN", "taro", "pw", true, "/leftover.pem", "kp"},
         Mechanism::Plain,
         "taro",
         "pw",
         true,
         "",
         ""},
        {"profile EXTERNAL",
         false,
         {"EXTERNAL", "taro", "pw", true, "/certs/me.pem", "kp"},
         Mechanism::External,
         "",
         "",
         false,
         "/certs/me.pem",
         "kp"},
        // After EXTERNAL: the certificate of the connection before is not kept.
        {"profile without SASL",
         false,
         {"", "", "", false, "/certs/me.pem", "kp"},
         Mechanism::None,
         "",
         "",
         false,
         "",
         ""},
        {"dialog EXTERNAL",
         true,
         {"EXTERNAL", "", "", false, "/certs/other.pem", ""},
         Mechanism::External,
         "",
         "",
         false,
         "/certs/other.pem",
         ""},
        {"dialog PLAIN",
         true,
         {"PLAIN", std::string("たろう"), "pw2", false, "", ""},
         Mechanism::Plain,
         "たろう",
         "pw2",
         false,
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dialog) {
            ConnectValues values{"127.0.0.1", server.Port(), "user", "me"};
            values.sasl = c.sasl;
            display.connectAnswer = values;
            doc->ExecuteCommand(command::Connect);
        } else {
            settings::ServerProfile profile{"local", "127.0.0.1", int(server.Port()),
                                            "user",  "me",        ""};
            profile.sasl = c.sasl.mechanism;
            profile.saslAccount = c.sasl.account;
            profile.saslPassword = c.sasl.password;
            profile.saslPlainWithoutTls = c.sasl.plainWithoutTls;
            profile.clientCert = c.sasl.clientCert;
            profile.clientCertPassword = c.sasl.clientCertPassword;
            settings::WriteServerProfiles(*settings, {profile});
            doc->ExecuteCommand(command::ServerProfileBase + 1);
        }
        CIrcClient& client = *doc->Client();
        EXPECT_TRUE(client.IsConnecting());
        const IrcSaslOptions& sasl = client.SaslOptions();
        EXPECT_EQ(sasl.mechanism, c.mechanism);
        EXPECT_EQ(sasl.account, c.account);
        EXPECT_EQ(sasl.password, c.password);
        EXPECT_EQ(sasl.plainWithoutTls, c.plainWithoutTls);
        EXPECT_EQ(client.TlsOptions().clientCertificate, c.certificate);
        EXPECT_EQ(client.TlsOptions().clientKeyPassword, c.keyPassword);
        client.Disconnect();
    }
}

} // namespace
