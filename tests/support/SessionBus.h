// A D-Bus session bus of the test's own, its socket in a temporary folder.
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace testsupport {

// A session bus of the test's own: no service files, so nothing is ever started on demand.
class TestSessionBus {
public:
    // Empty on success, else what failed.
    std::string Start() {
        if (!m_dir.isValid())
            return "no temporary folder";
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return "cannot write the bus configuration";
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                         "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                         "busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(m_dir.filePath(QStringLiteral("bus")))
                         .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForReadyRead(5000))
            return "dbus-daemon did not start: " + m_daemon.readAllStandardError().toStdString();
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return address.isEmpty() ? "dbus-daemon gave no address" : "";
    }
    ~TestSessionBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

} // namespace testsupport
