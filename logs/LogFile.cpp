#include "logs/LogFile.h"

#include "logs/LocalClock.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "platform/WireText.h"
#include "settings/SettingsSchema.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// UTF-8 as it is; a byte that is not UTF-8 becomes U+FFFD, so a UTF-8 log holds only UTF-8.
std::string WholeUtf8(const std::string& text) {
    if (zephtal::IsAscii(text) || zephtal::IsUtf8AboveAscii(text))
        return text;
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
}

std::tm ToTm(const QDateTime& at) {
    std::tm tm{};
    const QDate d = at.date();
    const QTime t = at.time();
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    tm.tm_sec = t.second();
    tm.tm_wday = d.dayOfWeek() % 7;
    tm.tm_yday = d.dayOfYear() - 1;
    tm.tm_isdst = -1;
    return tm;
}

std::string Format(const char* pattern, const QDateTime& at) {
    const std::tm tm = ToTm(at);
    char text[256];
    const std::size_t n = std::strftime(text, sizeof text, pattern, &tm);
    return std::string(text, n);
}

void AppendEscaped(std::string& out, unsigned char b) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[b >> 4];
    out += hex[b & 15];
}

// Why a folder or file could not be had, in the user's words.
struct ErrorText {
    int code;
    const char* text;
};
const ErrorText kErrorTexts[] = {
    {ENAMETOOLONG, "名前が長すぎます"},
    {EACCES, "書き込む権限がありません"},
    {EPERM, "書き込む権限がありません"},
    {EROFS, "読み取り専用の場所です"},
    {ENOSPC, "ディスクの空きがありません"},
    {EDQUOT, "ディスクの割り当てを使い切りました"},
    {EEXIST, "同じ名前のファイルがあります"},
    {ENOTDIR, "途中にフォルダではないファイルがあります"},
    {ENOENT, "フォルダが見つかりません"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "開いているファイルが多すぎます"},
    {EILSEQ, "使えない文字が含まれています"},
    {EFBIG, "ファイルが大きすぎます"},
    {EIO, "ディスクの読み書きに失敗しました"},
    {EINVAL, "使えない文字が含まれています"},
};

std::string ReasonText(int code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code)
            return std::string(e.text);
    return std::string(std::generic_category().message(code));
}

// Errors that, making a folder directly in the log folder, say the log folder itself cannot
// take one whatever its name: they are the user's to mend, not the target's.
constexpr int kRootErrorsForFolder[] = {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, ENOENT, ENOTDIR, EIO};
// The same for a file inside a target's folder that is there already.
constexpr int kRootErrorsForFile[] = {EROFS, ENOSPC, EDQUOT, EIO};
// Errors of a disk that may have room again later: what waits is written then.
constexpr int kWriteErrors[] = {ENOSPC, EDQUOT, EFBIG, EIO};

template <std::size_t N> bool IsOneOf(int code, const int (&codes)[N]) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

LogOpenResult Failure(LogOpenResult::Outcome outcome, const fs::path& folder, int code) {
    return {outcome, folder.string(), ReasonText(code)};
}

// Makes one folder for the user alone, whatever the umask. 0 when it is there (made or found),
// else the errno.
int MakeUserFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), S_IRWXU) != 0) {
        const int code = errno;
        std::error_code error;
        return code == EEXIST && fs::is_directory(folder, error) ? 0 : code;
    }
    ::chmod(folder.c_str(), S_IRWXU);
    return 0;
}

// The folder and any missing one above it, each made for the user alone; folders already there
// are left as they are (the log folder may well be the user's documents). 0 or the errno.
int MakeFolders(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error))
        return 0;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder)
        if (const int code = MakeFolders(parent))
            return code;
    return MakeUserFolder(folder);
}

} // namespace

namespace {

std::size_t WithinDescriptors(std::size_t budget) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = std::min<std::size_t>(budget, std::max<std::size_t>(16, limit.rlim_cur / 4));
    return std::max<std::size_t>(budget, 1);
}

} // namespace

COpenLogFiles::COpenLogFiles(std::size_t budget) : m_budget(WithinDescriptors(budget)) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { FlushAll(); });
    m_retryTimer.setInterval(kDefaultRetryMs);
    QObject::connect(&m_retryTimer, &QTimer::timeout, [this] { RetryFailing(); });
}

void COpenLogFiles::FlushAll() {
    m_flushTimer.stop();
    // Taken first: writing one log can close another's file to make room, which takes that log
    // off the list.
    const std::vector<CLogFile*> logs = std::exchange(m_unflushed, {});
    for (CLogFile* log : logs)
        log->m_unflushed = false;
    for (CLogFile* log : logs)
        log->WriteWaiting();
}

void COpenLogFiles::Failing(CLogFile* log, bool failing) {
    if (log->m_inFailingList == failing)
        return;
    log->m_inFailingList = failing;
    if (failing)
        m_failing.push_back(log);
    else
        std::erase(m_failing, log);
    if (m_failing.empty())
        m_retryTimer.stop();
    else if (!m_retryTimer.isActive())
        m_retryTimer.start();
}

void COpenLogFiles::RetryFailing() {
    // A log that writes again leaves the list while it is walked.
    const std::vector<CLogFile*> logs = m_failing;
    for (CLogFile* log : logs)
        log->WriteWaiting();
}

void COpenLogFiles::Unflushed(CLogFile* log) {
    if (log->m_unflushed)
        return;
    log->m_unflushed = true;
    m_unflushed.push_back(log);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void COpenLogFiles::MakeRoom() {
    while (m_recent.size() >= m_budget)
        m_recent.back()->ReleaseFile();
}

void COpenLogFiles::Used(CLogFile* log) {
    if (log->m_listed) {
        m_recent.splice(m_recent.begin(), m_recent, log->m_place);
    } else {
        m_recent.push_front(log);
        log->m_place = m_recent.begin();
        log->m_listed = true;
    }
}

void COpenLogFiles::Closed(CLogFile* log) {
    // Its waiting lines were written as far as they could be; whatever is left is retried.
    if (log->m_unflushed) {
        log->m_unflushed = false;
        std::erase(m_unflushed, log);
    }
    if (!log->m_listed)
        return;
    m_recent.erase(log->m_place);
    log->m_listed = false;
}

std::string CLogFile::FolderName(const std::string& target) {
    if (target.empty())
        return {};
    if (target == ".")
        return "%2E";
    if (target == "..")
        return "%2E%2E";
    std::string out;
    for (std::size_t i = 0; i < target.size();) {
        const auto b = static_cast<unsigned char>(target[i]);
        if (b < 0x20 || b == 0x7F || b == '/' || b == '%') {
            AppendEscaped(out, b);
            ++i;
            continue;
        }
        // An ASCII byte is one character, never the start of a run of stray continuation bytes.
        const std::size_t length = b < 0x80 ? 1 : zephtal::Utf8CharLength(target, i);
        const std::string_view character = std::string_view(target).substr(i, length);
        // A byte that starts no whole character is written as itself would be, escaped, so two
        // names never meet in one folder.
        if (b >= 0x80 && !zephtal::IsUtf8AboveAscii(character)) {
            for (char c : character)
                AppendEscaped(out, static_cast<unsigned char>(c));
        } else {
            out += character;
        }
        i += length;
    }
    return out;
}

CLogFile::CLogFile(const CSettingsStore& settings, COpenLogFiles* files, Clock clock)
    : m_settings(settings), m_files(files), m_clock(std::move(clock)) {}

CLogFile::~CLogFile() { CloseLog(); }

std::string CLogFile::DatedFileName(const QDateTime& at) const {
    const std::string pattern = settings::Get(m_settings, settings::FileFormat);
    return Format(pattern.c_str(), at) + ".log";
}

LogOpenResult CLogFile::OpenLog(const std::string& target) {
    CloseLog();
    const std::string logPath = settings::Get(m_settings, settings::LogPath);
    if (logPath.empty())
        return {}; // logging is off: nothing goes under the root folder

    fs::path root(logPath);
    if (const int code = MakeFolders(root))
        return Failure(LogOpenResult::RootFailed, root, code);
    if (!m_networkFolder.empty()) {
        const std::string networkName = FolderName(m_networkFolder);
        if (networkName.empty())
            return {LogOpenResult::RootFailed, root.string(),
                    std::string("フォルダの名前にできない名前です")};
        root /= networkName;
        if (const int code = MakeUserFolder(root))
            return Failure(LogOpenResult::RootFailed, root, code);
    }
    const std::string folderName = FolderName(target);
    if (folderName.empty())
        return {LogOpenResult::TargetFailed, root.string(),
                std::string("フォルダの名前にできない名前です")};
    const fs::path folder = root / folderName;
    if (const int code = MakeUserFolder(folder)) {
        if (IsOneOf(code, kRootErrorsForFolder))
            return Failure(LogOpenResult::RootFailed, root, code);
        return Failure(LogOpenResult::TargetFailed, folder, code);
    }
    // A folder an earlier version made readable by others is the user's alone from now on.
    ::chmod(folder.c_str(), S_IRWXU);
    m_openedAt = m_clock();
    m_directory = folder.string() + "/";
    m_fileName = DatedFileName(m_openedAt);
    m_encodingChosen = false;
    // Whatever happened to the file while the log was closed is learnt again.
    m_settledFile.clear();
    if (!Acquire()) {
        const int code = errno;
        if (IsOneOf(code, kWriteErrors)) {
            // The file is there or can be; the disk has no room for its first bytes just now.
            // Lines wait for room as they do when a later write fails.
            m_open = true;
            WriteFailed(code);
            return {LogOpenResult::Opened, {}, {}};
        }
        if (IsOneOf(code, kRootErrorsForFile))
            return Failure(LogOpenResult::RootFailed, root, code);
        return Failure(LogOpenResult::TargetFailed, folder, code);
    }
    m_open = true;
    return {LogOpenResult::Opened, {}, {}};
}

bool CLogFile::Acquire() {
    if (m_fd >= 0) {
        if (m_files)
            m_files->Used(this);
        return true;
    }
    if (m_files)
        m_files->MakeRoom();
    const std::string path = m_directory + m_fileName;
    // Appending only: an existing day file is never truncated.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    bool ready = true;
    if (m_settledFile != m_fileName) {
        // The file is the user's alone whatever the umask, and one an earlier version left
        // readable by others is tightened.
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        bool torn = false;
        ready = TakeEncoding(fd, &torn);
        if (ready) {
            // The torn record is kept as it is; the next record is not appended onto it.
            m_endTornRecord = torn;
            m_settledFile = m_fileName;
        }
    } else if (m_encoding == Encoding::Utf8) {
        // Opened again after the budget closed it: only a file emptied behind our back needs
        // its mark again.
        struct stat st {};
        bool torn = false;
        ready = ::fstat(fd, &st) != 0 || st.st_size > 0 || TakeEncoding(fd, &torn);
    }
    if (!ready) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return false;
    }
    m_fd = fd;
    if (m_files)
        m_files->Used(this);
    return true;
}

bool CLogFile::EndsInsideARecord(int fd, off_t size) {
    if (size <= 0)
        return false;
    // A UTF-8 file that holds only its mark has no record yet.
    if (size == off_t(kByteOrderMark.size())) {
        char first[kByteOrderMark.size()];
        if (::pread(fd, first, sizeof first, 0) == ssize_t(sizeof first) &&
            std::string_view(first, sizeof first) == kByteOrderMark)
            return false;
    }
    char last = '\n';
    return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

bool CLogFile::TakeEncoding(int fd, bool* torn) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    *torn = EndsInsideARecord(fd, st.st_size);
    if (st.st_size > 0) {
        // Whatever the setting says now, lines go on in the file's own encoding.
        char first[kByteOrderMark.size()];
        const ssize_t n = ::pread(fd, first, sizeof first, 0);
        const bool marked =
            n == ssize_t(sizeof first) && std::string_view(first, sizeof first) == kByteOrderMark;
        m_encoding = marked ? Encoding::Utf8 : Encoding::ShiftJis;
        m_encodingChosen = true;
        return true;
    }
    // A file emptied behind our back while the budget had it closed keeps what was chosen.
    ChooseEncoding();
    if (m_encoding == Encoding::ShiftJis)
        return true;
    // Written at once, so that another log opening the same file sees the mark.
    const ssize_t n = ::write(fd, kByteOrderMark.data(), kByteOrderMark.size());
    if (n == ssize_t(kByteOrderMark.size()))
        return true;
    if (n >= 0) {
        // A partial mark would read as Shift_JIS.
        [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
        errno = ENOSPC;
    }
    return false;
}

void CLogFile::ChooseEncoding() {
    if (m_encodingChosen)
        return;
    const bool utf8 = settings::Get(m_settings, settings::LogEncoding) == settings::kLogUtf8;
    m_encoding = utf8 ? Encoding::Utf8 : Encoding::ShiftJis;
    m_encodingChosen = true;
}

void CLogFile::ReleaseFile() {
    WriteWaiting();
    if (m_files)
        m_files->Closed(this);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CLogFile::WriteRun(WaitingRun& run) {
    int fd = -1;
    const bool current = run.fileName == m_fileName;
    if (current) {
        if (!Acquire())
            return false;
        fd = m_fd;
        if (std::exchange(m_endTornRecord, false))
            run.bytes.insert(run.done, "\r\n");
        // Its file was looked at as it opened. Should the day change before the rest of the run
        // is written, the end the run left is its own, not a torn record.
        run.fileLooked = true;
    } else {
        // An earlier day's lines that waited past midnight: their own file, opened for them.
        const std::string path = m_directory + run.fileName;
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0)
            return false;
        struct stat st {};
        if (!std::exchange(run.fileLooked, true) && ::fstat(fd, &st) == 0) {
            if (st.st_size == 0 && run.utf8)
                run.bytes.insert(run.done, kByteOrderMark);
            else if (EndsInsideARecord(fd, st.st_size))
                run.bytes.insert(run.done, "\r\n");
        }
    }
    bool written = true;
    while (run.done < run.bytes.size()) {
        const ssize_t n = ::write(fd, run.bytes.data() + run.done, run.bytes.size() - run.done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        run.done += std::size_t(n);
    }
    if (!current) {
        const int code = errno;
        ::close(fd);
        errno = code;
    }
    return written;
}

bool CLogFile::WriteWaiting() {
    while (!m_waiting.empty()) {
        WaitingRun& run = m_waiting.front();
        const bool written = WriteRun(run);
        const int code = errno;
        m_waitingBytes = 0;
        for (const WaitingRun& waiting : m_waiting)
            m_waitingBytes += waiting.bytes.size() - waiting.done;
        if (!written) {
            WriteFailed(code);
            return false;
        }
        m_waiting.pop_front();
    }
    m_waitingBytes = 0;
    if (std::exchange(m_failing, false)) {
        if (m_files)
            m_files->Failing(this, false);
        const std::size_t lost = std::exchange(m_lostLines, 0);
        if (m_reporter)
            m_reporter({LogWriteReport::Resumed, {}, lost});
    }
    return true;
}

void CLogFile::WriteFailed(int code) {
    if (m_files)
        m_files->Failing(this, true);
    if (std::exchange(m_failing, true))
        return;
    if (m_reporter)
        m_reporter({LogWriteReport::Failed, ReasonText(code ? code : EIO), 0});
}

void CLogFile::WriteLine(const std::string& text) {
    if (m_open)
        WriteLine(text, m_clock());
}

void CLogFile::WriteLine(const std::string& text, const QDateTime& now) {
    if (!m_open)
        return;
    if (now.date() != m_openedAt.date()) {
        ReleaseFile();
        m_openedAt = now;
        const std::string name = DatedFileName(now);
        if (name != m_fileName) {
            m_fileName = name;
            m_encodingChosen = false;
        }
    }
    // The file becomes the most recent, and tells its encoding when it first opens; one that
    // cannot open now is written later in the encoding chosen for a new file.
    if (!Acquire()) {
        WriteFailed(errno);
        ChooseEncoding();
    }
    std::string record = zephtal::MinuteStamp(now);
    const std::string stored = zephtal::IsAscii(text)         ? text
                               : m_encoding == Encoding::Utf8 ? WholeUtf8(text)
                                                              : zephtal::Utf8ToSjis(text);
    record.reserve(record.size() + stored.size() + 8);
    // Line ends become CR LF; a private message's own CR LF stays one line end, not CR CR LF.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\n' && (i == 0 || stored[i - 1] != '\r'))
            record += '\r';
        record += stored[i];
    }
    if (m_waitingBytes + record.size() > kMaxWaitingBytes && !WriteWaiting() &&
        m_waitingBytes + record.size() > kMaxWaitingBytes) {
        ++m_lostLines;
        return;
    }
    if (m_waiting.empty() || m_waiting.back().fileName != m_fileName)
        m_waiting.push_back({m_fileName, {}, 0, m_encoding == Encoding::Utf8});
    m_waiting.back().bytes += record;
    m_waitingBytes += record.size();
    if (!m_files || m_waitingBytes >= kWriteAheadBytes)
        WriteWaiting();
    else
        m_files->Unflushed(this);
}

namespace {

// A log file's bytes as UTF-8 text: the mark says UTF-8, else Shift_JIS; CR LF become "\n".
std::string Decoded(const std::string& raw, bool utf8) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            text += raw[i];
    return utf8 ? WholeUtf8(text) : zephtal::SjisToUtf8(text);
}

// The whole lines of the last `maxBytes` of an open file. A cut in the middle of a line drops
// that line, so a Shift_JIS tail never starts inside a character.
std::string TailOf(int fd, std::size_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return {};
    const std::size_t size = std::size_t(st.st_size);
    char mark[kByteOrderMark.size()];
    const bool utf8 = ::pread(fd, mark, sizeof mark, 0) == ssize_t(sizeof mark) &&
                      std::string_view(mark, sizeof mark) == kByteOrderMark;
    const std::size_t textStart = utf8 ? kByteOrderMark.size() : 0;
    const std::size_t cut = size > maxBytes ? std::max(size - maxBytes, textStart) : textStart;
    // From one byte before the cut, to tell whether a line starts right at it.
    const std::size_t start = cut > textStart ? cut - 1 : cut;
    std::string raw(size - start, '\0');
    const ssize_t n = ::pread(fd, raw.data(), raw.size(), off_t(start));
    if (n <= 0)
        return {};
    raw.resize(std::size_t(n));
    std::size_t from = 0;
    if (start < cut) {
        const std::size_t lineEnd = raw.find('\n');
        from = lineEnd == std::string::npos ? raw.size() : lineEnd + 1;
    }
    return Decoded(raw.substr(from), utf8);
}

} // namespace

off_t CLogFile::SizeForReading() {
    if (!m_open)
        return 0;
    WriteWaiting();
    struct stat st {};
    if (!Acquire() || ::fstat(m_fd, &st) != 0)
        return 0;
    return std::max<off_t>(st.st_size, 0);
}

std::string CLogFile::ReadAll() {
    const off_t size = SizeForReading();
    if (size == 0)
        return {};
    std::string raw(std::size_t(size), '\0');
    const ssize_t n = ::pread(m_fd, raw.data(), raw.size(), 0);
    raw.resize(std::size_t(std::max<ssize_t>(n, 0)));
    // The file says for itself what it is, whatever this log last wrote or the setting says.
    const bool utf8 = raw.starts_with(kByteOrderMark);
    return Decoded(utf8 ? raw.substr(kByteOrderMark.size()) : raw, utf8);
}

std::string CLogFile::ReadLastLines(std::size_t maxLines, std::size_t maxBytes) {
    const off_t size = SizeForReading();
    if (size == 0)
        return {};
    const off_t floor = size > off_t(maxBytes) ? size - off_t(maxBytes) : 0;
    // Back from the end a piece at a time, to the line end before the first line kept: only the
    // part a page shows is read, however long the day was.
    constexpr off_t kPiece = off_t(64) * 1024;
    std::vector<char> piece(std::size_t(std::min(kPiece, size)));
    std::size_t ends = 0;
    off_t start = floor;
    for (off_t high = size; high > floor;) {
        const off_t low = std::max(floor, high - kPiece);
        if (::pread(m_fd, piece.data(), std::size_t(high - low), low) != high - low)
            return {};
        off_t i = high - low;
        while (i > 0 && !(piece[std::size_t(i - 1)] == '\n' && ++ends > maxLines))
            --i;
        if (i > 0) {
            start = low + i;
            break;
        }
        high = low;
    }
    // From there in whole lines (a cut at the byte bound drops the line it falls in).
    return TailOf(m_fd, std::size_t(size - start));
}

std::string CLogFile::ReadTail(std::size_t maxBytes, const QDateTime& day) {
    if (!m_open || m_directory.empty())
        return {};
    const std::string name = DatedFileName(day);
    if (name == m_fileName && m_fd >= 0) {
        WriteWaiting();
        return TailOf(m_fd, maxBytes);
    }
    const std::string path = m_directory + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text = TailOf(fd, maxBytes);
    ::close(fd);
    return text;
}

std::string CLogFile::AsReadBack(const std::string& text) const {
    if (zephtal::IsAscii(text))
        return text;
    if (m_encoding == Encoding::Utf8)
        return WholeUtf8(text);
    return zephtal::SjisToUtf8(zephtal::Utf8ToSjis(text));
}

void CLogFile::CloseLog() {
    // One last try; what the disk cannot take now is lost with the log. Nobody is told: the
    // conversation that would hear of it is closing.
    WriteReporter reporter = std::exchange(m_reporter, {});
    ReleaseFile();
    m_reporter = std::move(reporter);
    m_waiting.clear();
    m_waitingBytes = 0;
    m_lostLines = 0;
    m_failing = false;
    if (m_files)
        m_files->Failing(this, false);
    m_open = false;
}
