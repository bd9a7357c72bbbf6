// What the built program loads before main(): OpenSSL waits in the TLS module for the first TLS
// connect, so a start neither maps nor relocates libssl and libcrypto.
#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace {

// The shared objects the dynamic loader maps for the program, as ldd lists them (the loader's
// own trace: nothing of the program runs).
std::string LoadedObjects(const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    QProcess trace;
    trace.setProcessEnvironment(env);
    trace.start(program, {});
    if (!trace.waitForStarted(30000) || !trace.waitForFinished(30000))
        return {};
    return trace.readAllStandardOutput().toStdString();
}

TEST(ProgramLoadTest, OpenSslIsLeftToTheTlsModule) {
    const std::string program =
        LoadedObjects(QCoreApplication::applicationDirPath() + QStringLiteral("/zephtal"));
    ASSERT_NE(program.find("libQt6Widgets.so"), std::string::npos) << program;
    EXPECT_EQ(program.find("libssl.so"), std::string::npos) << program;
    EXPECT_EQ(program.find("libcrypto.so"), std::string::npos) << program;
}

} // namespace
