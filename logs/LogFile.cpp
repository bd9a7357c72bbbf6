#include "logs/LogFile.h"

#include "platform/ShiftJis.h"
#include "settings/SettingsSchema.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadPiece = 511;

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

} // namespace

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
        const std::size_t length = (zephtal::IsSjisLead(b) && i + 1 < target.size()) ? 2 : 1;
        const std::string character = target.substr(i, length);
        // Only a character that comes back to the same bytes keeps two names apart.
        const std::string utf8 = zephtal::SjisToUtf8(character);
        if (b >= 0x80 && zephtal::Sjis(utf8) != character) {
            for (char c : character)
                AppendEscaped(out, static_cast<unsigned char>(c));
        } else {
            out += utf8;
        }
        i += length;
    }
    return out;
}

CLogFile::CLogFile(const CSettingsStore& settings, IAlertDisplay* alerts, Clock clock)
    : m_settings(settings), m_alerts(alerts), m_clock(std::move(clock)) {}

CLogFile::~CLogFile() { CloseLog(); }

std::string CLogFile::DatedFileName(const QDateTime& at) const {
    const std::string pattern = settings::Get(m_settings, settings::FileFormat);
    return Format(pattern.c_str(), at) + ".log";
}

bool CLogFile::OpenLog(const std::string& target) {
    CloseLog();
    const std::string logPath = zephtal::SjisToUtf8(settings::Get(m_settings, settings::LogPath));
    if (logPath.empty())
        return false; // logging is off: nothing goes under the root folder

    const std::string folderName = FolderName(target);
    if (folderName.empty()) {
        if (m_alerts)
            m_alerts->ShowAlert(zephtal::Sjis("ログのフォルダを作れない名前です: ") + target);
        return false;
    }
    const fs::path folder = fs::path(logPath) / folderName;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error) {
            if (m_alerts)
                m_alerts->ShowAlert(zephtal::Sjis(
                    "ログのフォルダを作成できません: " + folder.string() + "\n" + error.message()));
            return false;
        }
    }
    m_openedAt = m_clock();
    m_directory = folder.string() + "/";
    m_fileName = DatedFileName(m_openedAt);
    return OpenFile(m_directory + m_fileName);
}

bool CLogFile::OpenFile(const std::string& path) {
    // Appending only: an existing day file is never truncated.
    m_file = std::fopen(path.c_str(), "a+be");
    return m_file != nullptr;
}

void CLogFile::WriteLine(const std::string& text) {
    if (!m_file)
        return;
    const QDateTime now = m_clock();
    if (now.date() != m_openedAt.date()) {
        CloseLog();
        m_openedAt = now;
        m_fileName = DatedFileName(now);
        if (!OpenFile(m_directory + m_fileName))
            return;
    }
    std::string record = Format("%H:%M ", now);
    record.reserve(record.size() + text.size() + 8);
    // Line ends become CR LF; a private message's own CR LF stays one line end, not CR CR LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            record += '\r';
        record += text[i];
    }
    std::fwrite(record.data(), 1, record.size(), m_file);
    std::fflush(m_file);
}

std::string CLogFile::ReadAll() {
    if (!m_file)
        return {};
    std::fflush(m_file);
    std::rewind(m_file);
    std::string raw;
    char piece[kReadPiece];
    std::size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, m_file)) > 0)
        raw.append(piece, n);
    std::fseek(m_file, 0, SEEK_END);
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            text += raw[i];
    return text;
}

void CLogFile::CloseLog() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}
