// One conversation's daily log: LogPath/<target>/<date>.log, every line stamped "%H:%M ",
// Shift_JIS with CR LF line ends, only ever appended to.
#pragma once

#include "platform/UserAlerts.h"

#include <QDateTime>

#include <cstdio>
#include <functional>
#include <string>

class CSettingsStore;

class CLogFile {
public:
    using Clock = std::function<QDateTime()>;

    CLogFile(const CSettingsStore& settings, IAlertDisplay* alerts,
             Clock clock = &QDateTime::currentDateTime);
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens (creating folders and file as needed) today's file for the target. False when
    // logging is off (no log folder set) or the file cannot be opened.
    bool OpenLog(const std::string& target);
    void WriteLine(const std::string& text);
    // The whole current file, line ends as "\n".
    std::string ReadAll();
    void CloseLog();

    bool IsOpen() const { return m_file != nullptr; }
    // The folder and file in use (UTF-8 paths), for the curious and for tests.
    const std::string& Directory() const { return m_directory; }
    const std::string& FileName() const { return m_fileName; }

    // The name of a target's folder: the target as it is (in UTF-8), except that what could
    // leave the log folder or is not a valid name ("/", "%", control characters, bytes that are
    // not Shift_JIS, "." and "..") is written as %XX. Different targets get different names.
    // Empty when no safe name exists.
    static std::string FolderName(const std::string& target);

private:
    std::string DatedFileName(const QDateTime& at) const;
    bool OpenFile(const std::string& path);

    const CSettingsStore& m_settings;
    IAlertDisplay* m_alerts;
    Clock m_clock;
    std::string m_directory;
    std::string m_fileName;
    QDateTime m_openedAt;
    std::FILE* m_file = nullptr;
};
