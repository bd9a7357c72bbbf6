#include "logs/Keywords.h"

#include "platform/ShiftJis.h"
#include "platform/Utf8.h"

#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

// Whether the needle occurs in the text. In UTF-8 a whole character only ever matches at a
// character boundary.
bool ContainsAligned(const std::string& text, const std::string& needle) {
    return !needle.empty() && text.find(needle) != std::string::npos;
}

} // namespace

CKeywordList::CKeywordList(std::string filePath) : m_filePath(std::move(filePath)) {}

bool CKeywordList::Load() {
    m_keywords.clear();
    // "a+" creates a missing file and never truncates one that exists.
    std::FILE* file = std::fopen(m_filePath.c_str(), "a+be");
    if (!file)
        file = std::fopen(m_filePath.c_str(), "rbe");
    if (!file)
        return false;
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
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            m_keywords.push_back(zephtal::SjisToUtf8(line));
        start = end + 1;
    }
    return true;
}

bool CKeywordList::Match(const std::string& text, IBeeper* beeper) const {
    const std::string upperText = zephtal::UpperAscii(text);
    for (const std::string& keyword : m_keywords) {
        if (ContainsAligned(text, keyword) ||
            ContainsAligned(upperText, zephtal::UpperAscii(keyword))) {
            if (beeper)
                beeper->Beep();
            return true;
        }
    }
    return false;
}

bool CKeywordList::Save(const std::string& filePath, const std::vector<std::string>& keywords) {
    QSaveFile file(QString::fromStdString(filePath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const std::string& keyword : keywords) {
        const std::string stored = zephtal::Utf8ToSjis(keyword);
        file.write(stored.data(), qint64(stored.size()));
        file.write("\r\n", 2);
    }
    return file.commit();
}
