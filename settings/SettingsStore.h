// Every persistent setting, held in memory as named integers and strings, loaded once at start-up
// and written back on the options dialog's OK and at exit. The file is QSettings' native format
// (~/.config/Marulend/Chat.conf), section "Settings", with a name index beside the values.
// Text is UTF-8 in the program and in the file. Passwords stay out of the file wherever the
// desktop's secret store holds them (settings/Secrets.h).
//
// Several windows, or a second copy of the program, share the file, so a write merges with what
// is on disk instead of writing back the table it once read. The store remembers the file as it
// last read or wrote it (its baseline). At each write it reads the file again; a value this
// store set since then (it differs from the baseline, or the baseline lacks it) is kept, any
// other is taken from the file, and names only the file has are taken in. A value the file no
// longer has is kept. The merged table is what is written, what the store holds from then on,
// and its new baseline. A file unchanged since the last read or write costs that one read.
// The merge is per name, not per meaning: the later writer of a name wins it, and a numbered
// family renumbered in two copies (a profile deleted in one while another adds one) is not
// reconciled, each name of it goes its own way. Between the read and the write another copy's
// write can still slip in and be overwritten; the window is one file write wide. After a failed
// write QSettings keeps the unwritten values pending in this process and reads them back as the
// file's, so until a write succeeds another copy's change to those names is not taken in.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

class QSettings;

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
    // Writes both tables, merged with the file as above (a table empty in memory and in the file
    // writes nothing, not even its count; a store holding no value at all writes nothing). A
    // failed write is not reported, and leaves the previous file whole; what was set stays set
    // for the next write.
    void Save();
    // Writes, then forgets every value and the baseline.
    void SaveAndClear();
    // A number that changes whenever a value in memory may have: a set, a load, a write that took
    // in another program's values. Who keeps something read from the settings (several windows
    // share one store) reads it again when this moved.
    std::uint64_t Generation() const { return m_generation; }

    // Asked at each write for the names whose values a safer place holds (the passwords the
    // desktop's secret store has): they are left out of the file, and taken out of it if an
    // earlier write put them there. They stay in memory like every other value.
    using HeldElsewhere = std::function<std::set<std::string>()>;
    void SetHeldElsewhere(HeldElsewhere heldElsewhere) {
        m_heldElsewhere = std::move(heldElsewhere);
    }

private:
    // The values by kind, as held in memory and in the file.
    struct Tables {
        std::map<std::string, int> numbers;
        std::map<std::string, std::string> strings;
        bool operator==(const Tables&) const = default;
    };
    static Tables Read(const QSettings& file);
    void Write();

    QString m_filePath;
    Tables m_values;
    // The file as last read or written by this store.
    Tables m_baseline;
    HeldElsewhere m_heldElsewhere;
    std::uint64_t m_generation = 0;
};
