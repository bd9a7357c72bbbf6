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

void CSettingsStore::Load() {
    const QSettings file(m_filePath, QSettings::NativeFormat);
    const int numberCount = file.value(kSection + "NumericalCount", 0).toInt();
    for (int i = 0; i < numberCount; ++i) {
        const QString name = file.value(IndexKey("Numerical", i)).toString();
        if (!name.isEmpty())
            m_numbers[name.toStdString()] = file.value(kSection + name, 0).toInt();
    }
    const int stringCount = file.value(kSection + "StringCount", 0).toInt();
    for (int i = 0; i < stringCount; ++i) {
        const QString name = file.value(IndexKey("String", i)).toString();
        if (!name.isEmpty())
            m_strings[name.toStdString()] = file.value(kSection + name).toString().toStdString();
    }
}

int CSettingsStore::GetInt(const std::string& name, int defaultValue) const {
    const auto found = m_numbers.find(name);
    return found == m_numbers.end() ? defaultValue : found->second;
}

std::string CSettingsStore::GetString(const std::string& name,
                                      const std::string& defaultValue) const {
    const auto found = m_strings.find(name);
    return found == m_strings.end() ? defaultValue : found->second;
}

bool CSettingsStore::SetInt(const std::string& name, int value) {
    m_numbers[name] = value;
    return true;
}

bool CSettingsStore::SetString(const std::string& name, const std::string& value) {
    m_strings[name] = value;
    return true;
}

void CSettingsStore::Save() { Write(); }

void CSettingsStore::SaveAndClear() {
    Write();
    m_numbers.clear();
    m_strings.clear();
}

void CSettingsStore::Write() {
    if (m_numbers.empty() && m_strings.empty())
        return;
    PrepareUserOnlyFile(m_filePath);
    QSettings file(m_filePath, QSettings::NativeFormat);
    // Only a complete new file replaces the old one.
    file.setAtomicSyncRequired(true);
    if (!m_numbers.empty()) {
        int i = 0;
        for (const auto& [name, value] : m_numbers) {
            const QString utf8Name = QString::fromStdString(name);
            file.setValue(IndexKey("Numerical", i++), utf8Name);
            file.setValue(Key(name), value);
        }
        file.setValue(kSection + "NumericalCount", i);
    }
    const std::set<std::string> heldElsewhere =
        m_heldElsewhere ? m_heldElsewhere() : std::set<std::string>{};
    for (const std::string& name : heldElsewhere)
        file.remove(Key(name));
    if (!m_strings.empty()) {
        int i = 0;
        for (const auto& [name, value] : m_strings) {
            if (heldElsewhere.count(name) != 0)
                continue;
            const QString utf8Name = QString::fromStdString(name);
            file.setValue(IndexKey("String", i++), utf8Name);
            file.setValue(Key(name), QString::fromStdString(value));
        }
        file.setValue(kSection + "StringCount", i);
    }
    file.sync();
}
