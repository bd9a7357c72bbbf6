// One conversation's daily log: LogPath/<target>/<date>.log, every line stamped "%H:%M ", with
// CR LF line ends, only ever appended to. Folders and files are the user's alone (0700 and
// 0600): they hold private conversations.
//
// A file is Shift_JIS (the program's UTF-8 text converted, 〓 for what Shift_JIS cannot hold)
// or UTF-8, and stays in the encoding it was started in: the setting chooses only for a file
// started empty, and a UTF-8 file starts with a byte order mark, so that each file tells for
// itself how it is read back. A file without the mark is Shift_JIS, as every earlier log is.
#pragma once

#include "logs/LocalClock.h"

#include <QDateTime>
#include <QTimer>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <list>
#include <string>
#include <vector>

class CLogFile;
class CSettingsStore;

// What opening a log came to. A failure says whose folder it concerns: the user's own log
// folder (LogPath itself cannot be made or written), or the one a target's name makes, and the
// target's name is the server's word. The logs only tell; the caller decides how to report.
struct LogOpenResult {
    enum Outcome { Opened, Off, RootFailed, TargetFailed };

    Outcome outcome = Off;
    std::string folder; // the folder concerned, on failure
    std::string reason; // why, as a short Japanese phrase, on failure

    explicit operator bool() const { return outcome == Opened; }
};

// The open files of all the logs that share it, kept within a budget so that thousands of
// conversations cannot use up the process's descriptors: past the budget the file written least
// recently is closed, and opens again for appending when its log is next used.
class COpenLogFiles {
public:
    static constexpr std::size_t kDefaultBudget = 64;

    explicit COpenLogFiles(std::size_t budget = kDefaultBudget);
    // Every log that shares it must be gone first.
    ~COpenLogFiles() = default;
    COpenLogFiles(const COpenLogFiles&) = delete;
    COpenLogFiles& operator=(const COpenLogFiles&) = delete;

    std::size_t Budget() const { return m_budget; }
    std::size_t OpenCount() const { return m_recent.size(); }

    // Lines are written to the files as they come but reach the disk together: at the latest
    // when the program next waits for input (a zero timer), so a burst of lines costs one
    // flush per file, not one per line. Closing a log flushes it at once.
    void FlushAll();
    bool HasUnflushed() const { return !m_unflushed.empty(); }

private:
    friend class CLogFile;
    using Place = std::list<CLogFile*>::iterator;

    // Before a file opens: the least recently used are closed until it fits the budget.
    void MakeRoom();
    // The log's file was just used: it becomes the most recent.
    void Used(CLogFile* log);
    void Closed(CLogFile* log);
    // The log wrote a line that is not flushed yet.
    void Unflushed(CLogFile* log);

    std::size_t m_budget;
    std::list<CLogFile*> m_recent; // most recently used first
    std::vector<CLogFile*> m_unflushed;
    QTimer m_flushTimer;
};

class CLogFile {
public:
    using Clock = std::function<QDateTime()>;
    enum class Encoding { ShiftJis, Utf8 };

    // With `files`, the log's file is one of those it keeps within their budget; without, it
    // stays open as long as the log.
    explicit CLogFile(const CSettingsStore& settings, COpenLogFiles* files = nullptr,
                      Clock clock = &zephtal::LocalNow);
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens (creating folders and file as needed) today's file for the target. Opened, Off when
    // logging is off (no log folder set), or which folder failed and why.
    LogOpenResult OpenLog(const std::string& target);
    // A network's own folder under the log folder, for the logs opened from now on: the targets'
    // folders go in it instead of the log folder itself, so two networks' channels of one name
    // never share a file. Empty (the default) for the log folder itself. The name is made safe
    // as a target's is.
    void SetNetworkFolder(const std::string& name) { m_networkFolder = name; }
    // The line stamped with the time given (read once for the page and the log), or with the
    // log's own clock.
    void WriteLine(const std::string& text, const QDateTime& at);
    void WriteLine(const std::string& text);
    // The whole current file in UTF-8, read in the encoding the file was started in, line ends
    // as "\n".
    std::string ReadAll();
    // The whole lines among the last `maxBytes` of the file the log keeps for the day of `day`
    // (the current file when that is the one), read as ReadAll reads; empty when there is none.
    // For comparing with what a bouncer plays back, which covers only the end of a day.
    std::string ReadTail(std::size_t maxBytes, const QDateTime& day);
    // A line's text as ReadAll gives it back from the current file: in a Shift_JIS file what it
    // cannot hold is 〓. For comparing lines with the log's, as a bouncer's playback does.
    std::string AsReadBack(const std::string& text) const;
    void CloseLog();

    // Open for writing, whether or not its file is among those open just now.
    bool IsOpen() const { return m_open; }
    bool HoldsFile() const { return m_file != nullptr; }
    // The folder and file in use (UTF-8 paths), for the curious and for tests.
    const std::string& Directory() const { return m_directory; }
    const std::string& FileName() const { return m_fileName; }
    // The encoding of the file in use, once it was opened.
    Encoding FileEncoding() const { return m_encoding; }

    // The name of a target's folder: the target as it is (in UTF-8), except that what could
    // leave the log folder or is not a valid name ("/", "%", control characters, bytes that are
    // not UTF-8, "." and "..") is written as %XX. Different targets get different names.
    // Empty when no safe name exists.
    static std::string FolderName(const std::string& target);

private:
    friend class COpenLogFiles;

    std::string DatedFileName(const QDateTime& at) const;
    // The current file open for appending (again, after the budget closed it); false when it
    // cannot be, with errno telling why.
    bool Acquire();
    void ReleaseFile();
    // Learns the encoding of the file just opened for appending from its first bytes; an empty
    // one is started in the encoding chosen for it. False when the mark cannot be written.
    // `torn`: whether the file ends inside a record.
    bool TakeEncoding(int fd, bool* torn);
    // Whether the file just opened ends inside a record (a write cut off by a crash or a full
    // disk): the next record then starts on a line of its own.
    static bool EndsInsideARecord(int fd, off_t size);

    const CSettingsStore& m_settings;
    COpenLogFiles* m_files;
    std::string m_networkFolder;
    Clock m_clock;
    std::string m_directory;
    std::string m_fileName;
    QDateTime m_openedAt;
    Encoding m_encoding = Encoding::ShiftJis;
    bool m_encodingChosen = false; // for the current file name
    // The file opened ends inside a record: the next record starts with a line end.
    bool m_endTornRecord = false;
    bool m_open = false;
    std::FILE* m_file = nullptr;
    COpenLogFiles::Place m_place; // in m_files, while m_listed
    bool m_listed = false;
    bool m_unflushed = false; // in m_files's list of logs to flush
};
