// The user's keyword list, kept in "Keyword.txt" (Shift_JIS, one keyword per line; UTF-8 in the
// program). A message containing a keyword, or naming the user's own nickname, beeps once and is
// shown emphasised.
#pragma once

#include "platform/UserAlerts.h"

#include <string>
#include <vector>

class CKeywordList {
public:
    explicit CKeywordList(std::string filePath = "Keyword.txt");

    // Where the list lives: a Keyword.txt in the folder the program was started from, when one
    // is there (as every earlier version read it); otherwise the one beside the settings file,
    // so a start from the desktop's menu and one from a terminal see the same list.
    static std::string FileLocation(const std::string& startFolder,
                                    const std::string& settingsFile);

    // Replaces the list with the file's non-empty lines, in file order. A missing file is
    // created empty; false (and an empty list) when it cannot be opened.
    bool Load();
    // True when a keyword occurs in the text, exactly or ignoring the case of ASCII letters, or
    // the text names `ownNick` (when not empty); the first match beeps once. Both are UTF-8, so a
    // match starts and ends on characters: no byte inside a character passes for a letter or for
    // part of another character.
    bool Match(const std::string& text, IBeeper* beeper, const std::string& ownNick = {}) const;
    // Whether the nick stands in the text as a word of its own, ignoring the case of ASCII
    // letters: no nickname character (letters, digits, "-[]\`^{}|_") right before or after it,
    // so "bob" is not found in "bobby" but is in "Bob:" and in "bobさん".
    static bool NamesNick(const std::string& text, const std::string& nick);

    const std::vector<std::string>& Keywords() const { return m_keywords; }
    const std::string& FilePath() const { return m_filePath; }

    // Writes the keywords in the given order, each followed by CR LF, replacing the file whole.
    static bool Save(const std::string& filePath, const std::vector<std::string>& keywords);

private:
    std::string m_filePath;
    std::vector<std::string> m_keywords;
};
