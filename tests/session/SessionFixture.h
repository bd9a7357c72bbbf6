// A session with a recording display, its real protocol client connected to a scripted server,
// and real files (settings, keywords, logs) in a temporary folder.
#pragma once

#include "session/ChatDoc.h"

#include "irc/IrcSocket.h"
#include "logs/LocalClock.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "settings/SettingsStore.h"
#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/IconvOracle.h"
#include "support/InProcessTransport.h"
#include "support/RecordingDisplay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The server the session's client reaches. It is in process, lines in and out with no sockets,
// unless a test calls UseLoopback before connecting: then the client uses its real socket, and
// the server listens on loopback, for what only the wire shows (a real address, a reset, a
// connect the socket refuses at once). Either way it behaves as a listening server: waiting for
// lines accepts a pending connect.
class SessionServer {
public:
    IrcTransportPtr Open(IIrcTransportEvents& client) {
        return m_loopback ? CIrcSocket::Create(client) : m_inProcessFactory(client);
    }
    void UseLoopback() {
        if (!m_loopback)
            m_loopback = std::make_unique<FakeIrcServer>();
    }

    quint16 Port() const { return m_loopback ? m_loopback->Port() : m_inProcess.Port(); }
    const std::vector<ReceivedLine>& Lines() const {
        return m_loopback ? m_loopback->Lines() : m_inProcess.Lines();
    }
    const std::string& Received() const {
        return m_loopback ? m_loopback->Received() : m_inProcess.Received();
    }
    bool WaitForLines(std::size_t n) {
        if (m_loopback)
            return m_loopback->WaitForLines(n);
        m_inProcess.Accept();
        return m_inProcess.WaitForLines(n);
    }
    void Send(const std::string& bytes) {
        m_loopback ? m_loopback->Send(bytes) : m_inProcess.Send(bytes);
    }
    // Returns once the client handled the bytes; false when it did not.
    bool SendAndSync(const std::string& bytes) {
        return m_loopback ? m_loopback->SendAndSync(bytes) : m_inProcess.SendAndSync(bytes);
    }
    void Close() { m_loopback ? m_loopback->Close() : m_inProcess.Close(); }
    // The in-process server's connect outcomes: attempts that reached it, and a pending connect
    // refused, or the next one failed at once, with a socket error.
    int ConnectAttempts() const { return m_inProcess.ConnectAttempts(); }
    bool IsConnectPending() const { return m_inProcess.IsConnectPending(); }
    bool Refuse(int error) { return m_inProcess.Refuse(error); }
    void FailNextConnect(int error) { m_inProcess.FailNextConnect(error); }
    void Reset() { m_loopback ? m_loopback->Reset() : m_inProcess.Reset(); }

private:
    InProcessServer m_inProcess;
    IrcTransportFactory m_inProcessFactory = m_inProcess.Factory();
    std::unique_ptr<FakeIrcServer> m_loopback;
};

// The program's own line in the console as the recording display has it, and the same as an error.
inline std::string App(const std::string& utf8Text) {
    return "AddConsoleLine(Zephtalより >" + utf8Text + "\\n|0)";
}
inline std::string Err(const std::string& utf8Text) { return App("エラー = " + utf8Text); }

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Read as the program reads it at start, so a test can start again on a file it left.
        settings = std::make_unique<CSettingsStore>(QString::fromStdString(Path("Chat.conf")));
        settings->Load();
        settings->SetString("LogPath", Path("logs"));
        CChatDoc::Options options;
        options.keywordFile = Path("Keyword.txt");
        options.clock = [this] {
            if (realClock)
                now = zephtal::LocalNow();
            const QDateTime at = now;
            now = now.addSecs(clockStepSeconds);
            return at;
        };
        options.transports = [this](IIrcTransportEvents& client) { return server.Open(client); };
        options.secrets = MakeSecrets(*settings);
        doc = std::make_unique<CChatDoc>(
            *settings, SessionUi{&display, &display, &display, &display, &display}, options);
        ASSERT_TRUE(doc->OnNewDocument());
        // Tests that connect through the session's own commands need not sit out the pause.
        doc->Client()->SetRegistrationPause(0);
        // Nor the pacing of what goes out, which has tests of its own (PacedSendTest).
        doc->Client()->SetPacing({5, 0});
    }
    void TearDown() override {
        if (doc)
            doc->OnCloseDocument();
    }
    // The passwords' store the session waits for; none by default.
    virtual CSecrets* MakeSecrets(CSettingsStore&) { return nullptr; }

    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }

    void WriteKeywords(const std::vector<std::string>& utf8Keywords) {
        std::ofstream file(Path("Keyword.txt"), std::ios::binary | std::ios::trunc);
        for (const auto& k : utf8Keywords)
            file << zephtal::Utf8ToSjis(k) << "\r\n";
        file.close();
        doc->LoadKeywords();
    }

    // Connects as "me" and waits until the CAP, nick and user lines arrived; the server says
    // nothing.
    void StartConnecting() {
        CIrcClient* client = doc->Client();
        client->SetServer("127.0.0.1", server.Port());
        client->SetUser("user", "me");
        client->SetRegistrationPause(0);
        ASSERT_TRUE(client->Connect());
        ASSERT_TRUE(server.WaitForLines(3));
    }

    // Connects and registers as "me"; the display starts empty.
    void Connect() {
        ASSERT_NO_FATAL_FAILURE(StartConnecting());
        Serve({":irc.example 001 me :Welcome\r\n"});
        display.calls.clear();
    }

    // Sends UTF-8 lines as the server would (ISO-2022-JP) and returns once the session handled
    // them all.
    void Serve(const std::vector<std::string>& utf8Lines) {
        std::string bytes;
        for (const auto& line : utf8Lines)
            bytes += Iconv("ISO-2022-JP", "UTF-8", line).value_or("<iconv failed>");
        ASSERT_TRUE(server.SendAndSync(bytes)) << "the session did not get through the lines";
    }

    // Joins channels as the server confirms them, then forgets the display calls.
    void Join(const std::vector<std::string>& utf8Channels) {
        std::vector<std::string> lines;
        for (const auto& c : utf8Channels)
            lines.push_back(":me!u@h JOIN :" + c + "\r\n");
        Serve(lines);
        display.calls.clear();
    }

    // The log file of a target today, as UTF-8 with its CR LF kept, once the program has gone
    // back to waiting for input (when lines written in a burst reach the file).
    std::string LogOf(const std::string& utf8Target) const {
        QCoreApplication::processEvents();
        const std::string file =
            Path("logs") + "/" + utf8Target + "/" + now.toString("yyyyMMdd").toStdString() + ".log";
        std::ifstream in(file, std::ios::binary);
        std::string sjis((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return zephtal::SjisToUtf8(sjis);
    }

    // The lines the server received from the mark on, as UTF-8, without the answers to the
    // fixture's own sync PINGs.
    std::vector<std::string> ReceivedSince(std::size_t mark) const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < server.Lines().size(); ++i) {
            const std::string& bytes = server.Lines()[i].bytes;
            if (bytes.rfind("pong sync", 0) != 0)
                out.push_back(Iconv("UTF-8", "ISO-2022-JP", bytes).value_or("<iconv>"));
        }
        return out;
    }

    std::string CurrentName() const {
        return doc->CurrentConversation() ? std::string(doc->CurrentConversation()->GetName()) : "";
    }

    QTemporaryDir dir;
    QDateTime now{QDate(2026, 12, 12), QTime(12, 34)};
    // How far the clock moves on at each reading.
    int clockStepSeconds = 0;
    // The session's clock is the real one, for a test beside a real server that stamps lines.
    bool realClock = false;
    SessionServer server;
    RecordingDisplay display;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CChatDoc> doc;

private:
};

} // namespace testsupport
