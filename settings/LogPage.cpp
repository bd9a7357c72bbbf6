#include "settings/LogPage.h"

#include "settings/SettingsSchema.h"
#include "views/QtText.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CLogPage::CLogPage(QString documentsFolder, QWidget* parent)
    : COptionsPage(parent), m_documentsFolder(std::move(documentsFolder)) {
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("LogPath"));
    m_folder->setMaxLength(kMaxPathLength);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("Browse"));
    connect(browse, &QPushButton::clicked, this, &CLogPage::Browse);
    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QString::fromLatin1(settings::LogEncoding.name));
    m_encoding->addItem(QStringLiteral("Shift_JIS"), settings::kLogShiftJis);
    m_encoding->addItem(QStringLiteral("UTF-8"), settings::kLogUtf8);

    auto* row = new QHBoxLayout;
    row->addWidget(m_folder, 1);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ログを保存するフォルダ"), this));
    layout->addLayout(row);
    auto* encodingRow = new QHBoxLayout;
    auto* encodingLabel = new QLabel(QStringLiteral("ログの文字コード"), this);
    encodingLabel->setBuddy(m_encoding);
    encodingRow->addWidget(encodingLabel);
    encodingRow->addWidget(m_encoding);
    encodingRow->addStretch();
    layout->addLayout(encodingRow);
    layout->addStretch();
}

void CLogPage::Load(const CSettingsStore& store) {
    const std::string stored = settings::Get(store, settings::LogPath);
    m_folder->setText(stored.empty() ? QDir::toNativeSeparators(m_documentsFolder)
                                     : zephtal::FromUtf8(stored));
    // An unknown number is Shift_JIS, as the log writer reads it.
    const bool utf8 = settings::Get(store, settings::LogEncoding) == settings::kLogUtf8;
    m_encoding->setCurrentIndex(utf8 ? 1 : 0);
}

bool CLogPage::Save(CSettingsStore& store) {
    // Only the refused folder is left as it was.
    settings::Set(store, settings::LogEncoding, m_encoding->currentData().toInt());
    if (m_folder->text().isEmpty()) {
        // OK closes the options dialog while this is still up, so the box belongs to the
        // window beneath the dialog.
        QWidget* owner = window()->parentWidget();
        if (m_message)
            m_message->close();
        m_message = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephtal"),
                                    QStringLiteral("空白です。"), QMessageBox::Ok, owner);
        m_message->setAttribute(Qt::WA_DeleteOnClose);
        m_message->open();
        return false;
    }
    settings::Set(store, settings::LogPath, zephtal::ToUtf8(m_folder->text()));
    return true;
}

void CLogPage::Browse() {
    if (m_browser)
        return;
    m_browser = new QFileDialog(this, QStringLiteral("ログを保存するフォルダを選択してください。"),
                                m_folder->text());
    m_browser->setAttribute(Qt::WA_DeleteOnClose);
    m_browser->setFileMode(QFileDialog::Directory);
    // Qt's own browser: it has the path field, and it shows the same on every desktop.
    m_browser->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    connect(m_browser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        // A path the field cannot hold whole would be stored cut short, naming another folder.
        if (!folder.isEmpty() && folder.size() <= kMaxPathLength)
            m_folder->setText(QDir::toNativeSeparators(folder));
    });
    m_browser->open();
}
