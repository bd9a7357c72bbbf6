#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Settings/");

QString Key(const std::string& name) { return kSection + QString::fromStdString(name); }
QString IndexKey(const char* family, int i) {
    return kSection + QString::fromLatin1(family) + QString::number(i);
}

// The file may hold passwords (where no secret store takes them): it is made user-only before
// anything is written into it (a rewrite keeps the permissions of the file it replaces).
void PrepareUserOnlyFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::chmod(local.constData(), 0600);
}

} // namespace

QString CSettingsStore::DefaultFilePath() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marulend"),
                     QStringLiteral("Chat"))
        .fileName();
}

CSettingsStore::CSettingsStore(QString filePath) : m_filePath(std::move(filePath)) {}

CSettingsStore::Tables CSettingsStore::Read(const QSettings& file) {
    Tables values;
    const int numberCount = file.value(kSection + "NumericalCount", 0).toInt();
    for (int i = 0; i < numberCount; ++i) {
        const QString name = file.value(IndexKey("Numerical", i)).toString();
        if (!name.isEmpty())
            values.numbers[name.toStdString()] = file.value(kSection + name, 0).toInt();
    }
    const int stringCount = file.value(kSection + "StringCount", 0).toInt();
    for (int i = 0; i < stringCount; ++i) {
        const QString name = file.value(IndexKey("String", i)).toString();
        if (!name.isEmpty())
            values.strings[name.toStdString()] =
                file.value(kSection + name).toString().toStdString();
    }
    return values;
}

void CSettingsStore::Load() {
    m_baseline = Read(QSettings(m_filePath, QSettings::NativeFormat));
    for (const auto& [name, value] : m_baseline.numbers)
        m_values.numbers[name] = value;
    for (const auto& [name, value] : m_baseline.strings)
        m_values.strings[name] = value;
    ++m_generation;
}

int CSettingsStore::GetInt(const std::string& name, int defaultValue) const {
    const auto found = m_values.numbers.find(name);
    return found == m_values.numbers.end() ? defaultValue : found->second;
}

std::string CSettingsStore::GetString(const std::string& name,
                                      const std::string& defaultValue) const {
    const auto found = m_values.strings.find(name);
    return found == m_values.strings.end() ? defaultValue : found->second;
}

bool CSettingsStore::SetInt(const std::string& name, int value) {
    m_values.numbers[name] = value;
    ++m_generation;
    return true;
}

bool CSettingsStore::SetString(const std::string& name, const std::string& value) {
    m_values.strings[name] = value;
    ++m_generation;
    return true;
}

void CSettingsStore::Save() { Write(); }

void CSettingsStore::SaveAndClear() {
    Write();
    m_values = {};
    m_baseline = {};
    ++m_generation;
}

namespace {

// Takes in what another writer put in the file: every name we hold unchanged since the baseline
// gets the file's value, and every name only the file has comes in.
template <typename Value>
void TakeOthersChanges(std::map<std::string, Value>& mine,
                       const std::map<std::string, Value>& baseline,
                       const std::map<std::string, Value>& file) {
    for (const auto& [name, value] : file) {
        const auto own = mine.find(name);
        if (own == mine.end()) {
            mine.emplace(name, value);
            continue;
        }
        const auto was = baseline.find(name);
        if (was != baseline.end() && was->second == own->second)
            own->second = value;
    }
}

} // namespace

void CSettingsStore::Write() {
    if (m_values.numbers.empty() && m_values.strings.empty())
        return;
    PrepareUserOnlyFile(m_filePath);
    QSettings file(m_filePath, QSettings::NativeFormat);
    // Only a complete new file replaces the old one.
    file.setAtomicSyncRequired(true);
    const Tables onDisk = Read(file);
    // Unchanged since we last read or wrote it: nothing of anyone else's to take in.
    if (onDisk != m_baseline) {
        TakeOthersChanges(m_values.numbers, m_baseline.numbers, onDisk.numbers);
        TakeOthersChanges(m_values.strings, m_baseline.strings, onDisk.strings);
        ++m_generation;
    }
    Tables written;
    if (!m_values.numbers.empty()) {
        int i = 0;
        for (const auto& [name, value] : m_values.numbers) {
            const QString utf8Name = QString::fromStdString(name);
            file.setValue(IndexKey("Numerical", i++), utf8Name);
            file.setValue(Key(name), value);
        }
        file.setValue(kSection + "NumericalCount", i);
        written.numbers = m_values.numbers;
    }
    const std::set<std::string> heldElsewhere =
        m_heldElsewhere ? m_heldElsewhere() : std::set<std::string>{};
    for (const std::string& name : heldElsewhere)
        file.remove(Key(name));
    if (!m_values.strings.empty()) {
        int i = 0;
        for (const auto& [name, value] : m_values.strings) {
            if (heldElsewhere.count(name) != 0)
                continue;
            const QString utf8Name = QString::fromStdString(name);
            file.setValue(IndexKey("String", i++), utf8Name);
            file.setValue(Key(name), QString::fromStdString(value));
            written.strings.emplace(name, value);
        }
        file.setValue(kSection + "StringCount", i);
    }
    file.sync();
    // The baseline is the file as it now is: as written, or, when the write failed, as it was
    // read, so that what this store set still counts as its own at the next write.
    if (file.status() == QSettings::NoError)
        m_baseline = std::move(written);
    else
        m_baseline = onDisk;
}
