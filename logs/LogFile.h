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
#include <deque>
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

// A log's writing stopped (the disk is full, the file went away) or went on again. Lines that
// could not be written wait in memory, in order, up to a bound; past it they are lost and counted.
struct LogWriteReport {
    enum Kind { Failed, Resumed };

    Kind kind = Failed;
    std::string reason;        // why, as a short Japanese phrase, for Failed
    std::size_t lostLines = 0; // for Resumed: lines dropped past the bound while it failed
};

// The open files of all the logs that share it, kept within a budget so that thousands of
// conversations cannot use up the process's descriptors: past the budget the file written least
// recently is closed, and opens again for appending when its log is next used.
class COpenLogFiles {
public:
    // Enough for a busy day on a big network (a hundred channels) with room to spare; a file
    // closed and opened again costs more than the line written to it. Never more than a quarter
    // of the process's descriptors.
    static constexpr std::size_t kDefaultBudget = 256;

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

    // Logs whose lines could not be written are tried again this often, and whenever they write.
    static constexpr int kDefaultRetryMs = 5000;
    void SetRetryInterval(int ms) { m_retryTimer.setInterval(ms); }
    bool HasFailing() const { return !m_failing.empty(); }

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
    // The log holds lines it could not write, or wrote them all again.
    void Failing(CLogFile* log, bool failing);
    void RetryFailing();

    std::size_t m_budget;
    std::list<CLogFile*> m_recent; // most recently used first
    std::vector<CLogFile*> m_unflushed;
    std::vector<CLogFile*> m_failing;
    QTimer m_flushTimer;
    QTimer m_retryTimer;
};

class CLogFile {
public:
    using Clock = std::function<QDateTime()>;
    using WriteReporter = std::function<void(const LogWriteReport&)>;
    enum class Encoding { ShiftJis, Utf8 };

    // Lines waiting for the disk are kept up to this many bytes per log.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t(512) * 1024;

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
    // Told when writing fails after it worked (or at first), and when it works again. A failed
    // write or flush keeps its lines, which go out in order once there is room.
    void SetWriteReporter(WriteReporter reporter) { m_reporter = std::move(reporter); }
    // Lines not on disk yet, waiting for room or for the next flush.
    bool HasWaitingLines() const { return !m_waiting.empty(); }
    // The whole current file in UTF-8, read in the encoding the file was started in, line ends
    // as "\n".
    std::string ReadAll();
    // The last `maxLines` lines of the current file, read as ReadAll reads, from at most the last
    // `maxBytes` bytes (cut at a line start): what a page can show, whatever the file's size.
    std::string ReadLastLines(std::size_t maxLines, std::size_t maxBytes);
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
    bool HoldsFile() const { return m_fd >= 0; }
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

    // Records on their way to one file, the first `done` bytes written already.
    struct WaitingRun {
        std::string fileName;
        std::string bytes;
        std::size_t done = 0;
        bool utf8 = false;       // the file's encoding, for a file that is still empty
        bool fileLooked = false; // its start and end were looked at (another day's file)
    };
    // Waiting lines are written at the next flush, or at once past this many bytes.
    static constexpr std::size_t kWriteAheadBytes = std::size_t(64) * 1024;

    std::string DatedFileName(const QDateTime& at) const;
    // The current file open for appending (again, after the budget closed it); false when it
    // cannot be, with errno telling why.
    bool Acquire();
    // Writes what waits, then closes the file.
    void ReleaseFile();
    // Writes the waiting lines in order, as far as the disk takes them; true when none is left.
    bool WriteWaiting();
    // One run of waiting bytes to its file; false with errno when it stopped short.
    bool WriteRun(WaitingRun& run);
    void WriteFailed(int code);
    // The current file's size once what waits is written, its descriptor held; 0 when the log is
    // closed or the file cannot be had.
    off_t SizeForReading();
    void ChooseEncoding();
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
    int m_fd = -1;
    // The file name whose mode, encoding and end were checked at its first opening: opening it
    // again after the budget closed it needs only the descriptor.
    std::string m_settledFile;
    // Records not written yet, oldest first, each run for one file (an earlier day's lines can
    // still wait when the day changes).
    std::deque<WaitingRun> m_waiting;
    std::size_t m_waitingBytes = 0;
    bool m_failing = false;
    std::size_t m_lostLines = 0;
    WriteReporter m_reporter;
    COpenLogFiles::Place m_place; // in m_files, while m_listed
    bool m_listed = false;
    bool m_unflushed = false; // in m_files's list of logs to flush
    bool m_inFailingList = false;
};
