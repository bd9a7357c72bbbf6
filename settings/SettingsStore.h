// Every persistent setting, held in memory as named integers and strings, loaded once at start-up
// and written back on the options dialog's OK and at exit. The file is QSettings' native format
// (~/.config/Marulend/Chat.conf), section "Settings", with a name index beside the values.
// Text is UTF-8 in the program and in the file. Passwords stay out of the file wherever the
// desktop's secret store holds them (settings/Secrets.h).
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>

class CSettingsStore {
public:
    // The per-user file the program uses.
    static QString DefaultFilePath();

    explicit CSettingsStore(QString filePath = DefaultFilePath());

    const QString& FilePath() const { return m_filePath; }

    // Reads every value the index lists; values without an index entry are ignored.
    void Load();
    int GetInt(const std::string& name, int defaultValue) const;
    std::string GetString(const std::string& name, const std::string& defaultValue) const;
    bool SetInt(const std::string& name, int value);
    bool SetString(const std::string& name, const std::string& value);
    // Writes both tables (an empty table writes nothing, not even its count). A failed write is
    // not reported, and leaves the previous file whole.
    void Save();
    void SaveAndClear();

    // Asked at each write for the names whose values a safer place holds (the passwords the
    // desktop's secret store has): they are left out of the file, and taken out of it if an
    // earlier write put them there. They stay in memory like every other value.
    using HeldElsewhere = std::function<std::set<std::string>()>;
    void SetHeldElsewhere(HeldElsewhere heldElsewhere) {
        m_heldElsewhere = std::move(heldElsewhere);
    }

private:
    void Write();

    QString m_filePath;
    std::map<std::string, int> m_numbers;
    std::map<std::string, std::string> m_strings;
    HeldElsewhere m_heldElsewhere;
};
