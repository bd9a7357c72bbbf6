/*
 * Keeps the keyword list: Load reads the file as Shift_JIS lines into UTF-8 keywords, Match checks
 * a message against them and the own nick and beeps on a hit, and Save writes a list back. Match
 * sees only what the last Load read, so a Save is followed by a Load before new keywords count.
 * FileLocation picks the path the list is built with.
 */
#include "logs/Keywords.h"

#include "platform/ShiftJis.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

const QString kFileName = QStringLiteral("Keyword.txt");

// Whether the needle occurs in the text. In UTF-8 a whole character only ever matches at a
// character boundary.
bool ContainsAligned(const std::string& text, const std::string& needle) {
    // An empty needle never matches, so an empty keyword cannot hit every message.
    return !needle.empty() && text.find(needle) != std::string::npos;
}

// The characters a nickname is made of besides letters and digits. Anything else, a byte of a
// Japanese character included, ends a word.
bool IsNickCharacter(char c) {
    // Compared unsigned, so no byte of 0x80 or above is ever a nickname character.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
           std::string_view("-[]\\`^{}|_").find(c) != std::string_view::npos;
}

} // namespace

CKeywordList::CKeywordList(std::string filePath) : m_filePath(std::move(filePath)) {}

std::string CKeywordList::FileLocation(const std::string& startFolder,
                                       const std::string& settingsFile) {
    const QString local = QDir(QString::fromStdString(startFolder)).filePath(kFileName);
    // isFile: a folder named Keyword.txt in the start folder does not count.
    if (QFileInfo(local).isFile())
        return local.toStdString();
    const QDir beside = QFileInfo(QString::fromStdString(settingsFile)).absoluteDir();
    // Made now: the list is created empty on first reading, before the settings file is written.
    beside.mkpath(QStringLiteral("."));
    return beside.filePath(kFileName).toStdString();
}

bool CKeywordList::NamesNick(const std::string& text, const std::string& nick) {
    if (nick.empty())
        return false;
    const std::string upperText = zephtal::UpperAscii(text);
    const std::string upperNick = zephtal::UpperAscii(nick);
    // The search resumes at at + 1, so a rejected hit does not hide a later one: "bob" in "bobby
    // bob" fails at 0 ('B' follows) and succeeds at 6, ending at the text's end.
    for (std::size_t at = upperText.find(upperNick); at != std::string::npos;
         at = upperText.find(upperNick, at + 1)) {
        const std::size_t end = at + upperNick.size();
        if ((at == 0 || !IsNickCharacter(upperText[at - 1])) &&
            (end == upperText.size() || !IsNickCharacter(upperText[end])))
            return true;
    }
    return false;
}

bool CKeywordList::Load() {
    m_keywords.clear();
    // "a+" creates a missing file and never truncates one that exists.
    std::FILE* file = std::fopen(m_filePath.c_str(), "a+be");
    if (!file)
        file = std::fopen(m_filePath.c_str(), "rbe");
    if (!file)
        return false;
    // Reading starts from the file's beginning, whichever mode opened it.
    std::rewind(file);
    std::string content;
    char piece[4096];
    std::size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0)
        content.append(piece, n);
    std::fclose(file);

    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        // The CR of each CR LF that Save writes is removed, so a saved keyword reads back
        // unchanged.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines, including ones holding only CR, are never keywords.
        if (!line.empty())
            m_keywords.push_back(zephtal::SjisToUtf8(line));
        // A final line end moves start to content.size() and ends the loop without an empty last
        // line.
        start = end + 1;
    }
    return true;
}

bool CKeywordList::Match(const std::string& text, IBeeper* beeper,
                         const std::string& ownNick) const {
    const std::string upperText = zephtal::UpperAscii(text);
    // Tried exactly, then with both uppercased: keyword "Zeph" hits "ZEPH".
    const auto hits = [&](const std::string& keyword) {
        return ContainsAligned(text, keyword) ||
               ContainsAligned(upperText, zephtal::UpperAscii(keyword));
    };
    // However many keywords match, the beep sounds once per call.
    if (!NamesNick(text, ownNick) && std::none_of(m_keywords.begin(), m_keywords.end(), hits))
        return false;
    // A null beeper still lets the match be reported.
    if (beeper)
        beeper->Beep();
    return true;
}

bool CKeywordList::Save(const std::string& filePath, const std::vector<std::string>& keywords) {
    // QSaveFile writes to a temporary file and replaces the list only on commit, so a failed save
    // leaves the old file in place.
    QSaveFile file(QString::fromStdString(filePath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const std::string& keyword : keywords) {
        const std::string stored = zephtal::Utf8ToSjis(keyword);
        file.write(stored.data(), qint64(stored.size()));
        file.write("\r\n", 2);
    }
    // Failed writes go unchecked one by one; commit returns false when any of them failed.
    return file.commit();
}
