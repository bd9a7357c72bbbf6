// Whether the session bus is running, and start-up never having libdbus launch one: with no bus,
// asking for it under CNoBusLaunch fails at once on the address (no dbus-launch is run); with a
// bus named in the environment or at the per-user socket, it is reached as before.
#include "app/SessionBus.h"

#include "support/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr char kAddress[] = "DBUS_SESSION_BUS_ADDRESS";
constexpr char kChild[] = "ZEPHTAL_SESSION_BUS_CHILD";

// Sets or clears the two variables for one test, and puts them back after it.
class ScopedBusEnvironment {
public:
    ScopedBusEnvironment(std::optional<QByteArray> address, const QString& runtime)
        : m_address(Saved(kAddress)), m_runtime(Saved("XDG_RUNTIME_DIR")) {
        address ? qputenv(kAddress, *address) : qunsetenv(kAddress);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    ~ScopedBusEnvironment() {
        Restore(kAddress, m_address);
        Restore("XDG_RUNTIME_DIR", m_runtime);
    }

private:
    static std::optional<QByteArray> Saved(const char* name) {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }
    static void Restore(const char* name, const std::optional<QByteArray>& value) {
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    std::optional<QByteArray> m_address, m_runtime;
};

TEST(SessionBusTest, TheGuardStepsInOnlyWithoutABus) {
    QTemporaryDir runtime, withSocket;
    ASSERT_TRUE(runtime.isValid() && withSocket.isValid());
    // Only the socket's name counts: libdbus connects there without asking anything else.
    QFile socket(withSocket.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    struct Case {
        const char* what;
        std::optional<QByteArray> address;
        QString runtime;
        bool running;
    };
    for (const Case& c :
         {Case{"no address, no socket", std::nullopt, runtime.path(), false},
          Case{"an empty address", QByteArray(), runtime.path(), false},
          Case{"no runtime folder", std::nullopt, QString(), false},
          Case{"an address", QByteArray("unix:path=/nowhere"), runtime.path(), true},
          Case{"the per-user socket", std::nullopt, withSocket.path(), true}}) {
        const ScopedBusEnvironment env(c.address, c.runtime);
        EXPECT_EQ(zephtal::SessionBusRunning(), c.running) << c.what;
        {
            const zephtal::CNoBusLaunch guard;
            EXPECT_EQ(guard.Active(), !c.running) << c.what;
            EXPECT_EQ(qgetenv(kAddress),
                      c.running ? c.address.value_or(QByteArray()) : QByteArray("disabled:"))
                << c.what;
        }
        // Afterwards as before, or unset where the guard stepped in.
        EXPECT_EQ(qEnvironmentVariableIsSet(kAddress), c.running && c.address.has_value())
            << c.what;
    }
}

// libdbus reads the session bus address once a process, so each case runs in a child process of
// its own: this test program again, running only the case below. Its main() clears both variables
// (no test may reach the desktop's bus), so the case's own come under other names.
struct Connected {
    bool connected = false;
    std::string error;
};

Connected AskInChild(std::optional<QString> address, const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    if (address)
        env.insert(QStringLiteral("ZEPHTAL_CHILD_BUS_ADDRESS"), *address);
    env.insert(QStringLiteral("ZEPHTAL_CHILD_RUNTIME_DIR"), runtime);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SessionBusTest.DISABLED_ChildAsksForTheBus")});
    if (!child.waitForFinished(30000))
        return {false, "the child did not finish"};
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("bus: ");
    if (at < 0)
        return {false, "the child said nothing: " + out.toStdString()};
    const QByteArray line = out.mid(at + 5, out.indexOf('\n', at) - at - 5);
    return {line == "connected", line.toStdString()};
}

// Disabled: only the tests below run it, each in a child process of its own.
TEST(SessionBusTest, DISABLED_ChildAsksForTheBus) {
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "only in a child process of the tests below";
    if (qEnvironmentVariableIsSet("ZEPHTAL_CHILD_BUS_ADDRESS"))
        qputenv(kAddress, qgetenv("ZEPHTAL_CHILD_BUS_ADDRESS"));
    qputenv("XDG_RUNTIME_DIR", qgetenv("ZEPHTAL_CHILD_RUNTIME_DIR"));
    const zephtal::CNoBusLaunch guard;
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::printf("bus: %s\n",
                bus.isConnected() ? "connected" : bus.lastError().name().toUtf8().constData());
}

TEST(SessionBusTest, WithoutABusNothingIsLaunched) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const Connected asked = AskInChild(std::nullopt, runtime.path());
    EXPECT_FALSE(asked.connected);
    // Refused on the address itself, not after trying to spawn dbus-launch.
    EXPECT_EQ(asked.error, "org.freedesktop.DBus.Error.BadAddress");
}

TEST(SessionBusTest, ARunningBusIsReachedAsBefore) {
    testsupport::TestSessionBus bus;
    if (const std::string failure = bus.Start(); !failure.empty())
        GTEST_SKIP() << failure;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const Connected named = AskInChild(bus.address, runtime.path());
    EXPECT_TRUE(named.connected) << named.error;
    // The same bus found only by its socket in the runtime folder ("unix:path=<folder>/bus,...").
    const QString path = bus.address.section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1);
    ASSERT_TRUE(path.endsWith(QStringLiteral("/bus"))) << bus.address.toStdString();
    const Connected bySocket = AskInChild(std::nullopt, path.chopped(4));
    EXPECT_TRUE(bySocket.connected) << bySocket.error;
}

} // namespace
