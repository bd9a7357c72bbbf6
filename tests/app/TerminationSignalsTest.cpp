// Signals that ask the program to end: delivered as a call from the event loop, the default action
// back after the first, the previous handlers back afterwards; and the built program, ended by
// each of them, closing the normal way with its settings written.
#include "app/TerminationSignals.h"
#include "settings/SettingsStore.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>

namespace {

// Checks that SIGTERM, SIGINT and SIGHUP reach the program as a deferred call rather than ending
// it. The in-process tests first give each signal a known disposition, a marker handler or
// SIG_IGN, then construct CTerminationSignals and read dispositions back with sigaction to see
// what it took over and what its destructor put back. The last test runs the built program as a
// child with a temporary home, waits until /proc shows it catching the signal, sends the signal,
// and reads the settings the program wrote on the way out. g_markerCalls is atomic because
// MarkerHandler runs as a signal handler.
std::atomic<int> g_markerCalls{0};
extern "C" void MarkerHandler(int) { g_markerCalls.fetch_add(1); }

// Passing a null new action only reads the current disposition, so this can be called freely
// between steps to compare against SIG_DFL, SIG_IGN or MarkerHandler.
void* Disposition(int number) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    return reinterpret_cast<void*>(current.sa_handler);
}

// Every loop runs through all three, and each instance is built over this same set, so the others
// can be checked while one is raised.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

TEST(TerminationSignalsTest, ASignalBecomesACallFromTheEventLoop) {
    for (const int number : kEndingSignals) {
        SCOPED_TRACE(number);
        struct sigaction marker {};
        marker.sa_handler = MarkerHandler;
        sigemptyset(&marker.sa_mask);
        struct sigaction before {};
        // The test's own disposition is kept in before and put back at the end of each pass.
        ASSERT_EQ(sigaction(number, &marker, &before), 0);
        g_markerCalls = 0;
        {
            std::vector<int> received;
            CTerminationSignals ending({SIGTERM, SIGINT, SIGHUP},
                                       [&received](int n) { received.push_back(n); });
            ASSERT_TRUE(ending.IsActive());
            ASSERT_EQ(raise(number), 0);
            // raise does not return until any handler has run, so an empty list here shows the
            // callback was deferred, not made from the handler.
            EXPECT_TRUE(received.empty()) << "called from the handler itself";
            EXPECT_TRUE(testsupport::WaitUntil([&] { return !received.empty(); }, 30000));
            EXPECT_EQ(received, std::vector<int>{number});
            // Only the signal that arrived falls back to the default; the other two still hold the
            // instance's handler.
            EXPECT_EQ(Disposition(number), reinterpret_cast<void*>(SIG_DFL))
                << "a second signal is to end the program at once";
            for (const int other : kEndingSignals) {
                if (other != number) {
                    EXPECT_NE(Disposition(other), reinterpret_cast<void*>(SIG_DFL)) << other;
                }
            }
        }
        // Leaving the block destroyed the instance, which restored the marker installed before it.
        EXPECT_EQ(Disposition(number), reinterpret_cast<void*>(MarkerHandler));
        ASSERT_EQ(raise(number), 0);
        // The counter was reset before the instance existed and the raise inside the block went to
        // the instance, so exactly one call means only this raise reached the marker.
        EXPECT_EQ(g_markerCalls.load(), 1) << "the previous handler is back";
        sigaction(number, &before, nullptr);
    }
}

TEST(TerminationSignalsTest, AnIgnoredSignalStaysIgnored) {
    for (const int number : kEndingSignals) {
        SCOPED_TRACE(number);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before {};
        ASSERT_EQ(sigaction(number, &ignore, &before), 0);
        {
            bool called = false;
            CTerminationSignals ending({SIGTERM, SIGINT, SIGHUP},
                                       [&called](int) { called = true; });
            ASSERT_TRUE(ending.IsActive());
            // A signal ignored before construction is left ignored rather than taken over.
            EXPECT_EQ(Disposition(number), reinterpret_cast<void*>(SIG_IGN));
            for (const int other : kEndingSignals) {
                if (other != number) {
                    EXPECT_NE(Disposition(other), reinterpret_cast<void*>(SIG_IGN)) << other;
                }
            }
            ASSERT_EQ(raise(number), 0);
            // Gives the event loop time in which a deferred call would have arrived.
            testsupport::RunFor(50);
            EXPECT_FALSE(called);
        }
        EXPECT_EQ(Disposition(number), reinterpret_cast<void*>(SIG_IGN));
        sigaction(number, &before, nullptr);
    }
}

TEST(TerminationSignalsTest, OnlyOneInstanceHoldsTheSignals) {
    std::vector<int> first;
    CTerminationSignals ending({SIGTERM}, [&first](int n) { first.push_back(n); });
    ASSERT_TRUE(ending.IsActive());
    // Built while the first is still alive, so it stays inactive and the raised SIGTERM must reach
    // only the first.
    CTerminationSignals second({SIGTERM}, [](int) { ADD_FAILURE() << "the second one called"; });
    EXPECT_FALSE(second.IsActive());
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !first.empty(); }, 30000));
}

// Whether the process has a handler of its own for the signal (SigCgt in /proc/<pid>/status).
bool Catches(qint64 pid, int number) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hex mask with bit n-1 for signal n: SIGTERM, 15, is bit 14, 0x4000. An
    // unreadable file or a missing line gives false.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1;
    return false;
}

TEST(TerminationSignalsTest, TheProgramEndedBySignalClosesNormallyAndSavesItsSettings) {
    for (const int number : kEndingSignals) {
        SCOPED_TRACE(number);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display or session bus named, the program runs offscreen and cannot reach the
        // desktop's bus.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        // The program keeps a signal ignored when started so (as a background job is); this run
        // is to see it answered whatever the test itself was started with.
        program.setChildProcessModifier([number] { signal(number, SIG_DFL); });
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zephtal"), {});
        ASSERT_TRUE(program.waitForStarted(30000));
        // Once the handler is in, the signal is answered from the event loop, which runs only
        // after the window was shown.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                // Stops waiting if the program ended early; the next assertion then fails with its
                // error output.
                return program.state() != QProcess::Running || Catches(program.processId(), number);
            },
            60000));
        ASSERT_EQ(program.state(), QProcess::Running)
            << program.readAllStandardError().toStdString();
        ASSERT_EQ(kill(static_cast<pid_t>(program.processId()), number), 0);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
            << program.readAllStandardError().toStdString();
        // A normal exit with code 0 means the program closed itself rather than being killed by
        // the signal.
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

        // XDG_CONFIG_HOME pointed at home/config, so the program's settings are found under it.
        CSettingsStore saved(home.filePath(QStringLiteral("config/Marulend/Chat.conf")));
        saved.Load();
        EXPECT_NE(saved.GetInt("FrameRight", -1), -1) << "the window's place was saved";
        EXPECT_EQ(saved.GetString("LogPath", ""),
                  home.filePath(QStringLiteral("Documents")).toStdString())
            << "the first start filled in the log folder";
    }
}

} // namespace
