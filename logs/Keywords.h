// The user's keyword list, kept in "Keyword.txt" (Shift_JIS, one keyword per line; UTF-8 in the
// program). A message containing a keyword beeps once and is shown emphasised.
#pragma once

#include "platform/UserAlerts.h"

#include <string>
#include <vector>

class CKeywordList {
public:
    explicit CKeywordList(std::string filePath = "Keyword.txt");

    // Replaces the list with the file's non-empty lines, in file order. A missing file is
    // created empty; false (and an empty list) when it cannot be opened.
    bool Load();
    // True when a keyword occurs in the text, exactly or ignoring the case of ASCII letters; the
    // first match beeps once. Both are UTF-8, so a match starts and ends on characters: no byte
    // inside a character passes for a letter or for part of another character.
    bool Match(const std::string& text, IBeeper* beeper) const;

    const std::vector<std::string>& Keywords() const { return m_keywords; }
    const std::string& FilePath() const { return m_filePath; }

    // Writes the keywords in the given order, each followed by CR LF, replacing the file whole.
    static bool Save(const std::string& filePath, const std::vector<std::string>& keywords);

private:
    std::string m_filePath;
    std::vector<std::string> m_keywords;
};
