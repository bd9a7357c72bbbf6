#include "settings/FontPage.h"

#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/QtText.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

using zephtal::FromUtf8;
using zephtal::ToUtf8;

namespace {

const char16_t* const kStyles[] = {u"標準", u"ボールド", u"イタリック", u"ボールドイタリック"};
const int kSizes[] = {7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

constexpr int kFaceItemPointSize = 9;

QListWidget* AddList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QListWidgetItem* SelectedItem(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// The first item beginning with the text, ignoring case, as a stored value names the item it
// was taken from; nothing for an empty text, which would otherwise pick whatever comes first.
void SelectFirstBeginningWith(QListWidget* list, const QString& text) {
    const QSignalBlocker blocker(list);
    list->clearSelection();
    list->setCurrentItem(nullptr);
    if (text.isEmpty())
        return;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->text().startsWith(text, Qt::CaseInsensitive)) {
            list->setCurrentItem(item);
            list->scrollToItem(item);
            return;
        }
    }
}

} // namespace

CFontPage::CFontPage(QWidget* parent) : COptionsPage(parent) {
    m_faces = AddList(this, "Faces");
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        // A bitmap face would show the sample in steps at most sizes.
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isSmoothlyScalable(family))
            continue;
        auto* item = new QListWidgetItem(family, m_faces);
        QFont face(family);
        face.setPointSize(kFaceItemPointSize);
        item->setData(Qt::FontRole, face);
    }

    m_styles = AddList(this, "Styles");
    for (const char16_t* style : kStyles)
        m_styles->addItem(QString::fromUtf16(style));

    m_sizes = AddList(this, "Sizes");
    for (int size : kSizes)
        m_sizes->addItem(QString::number(size));

    m_sample = new QLabel(QStringLiteral("Aaあぁアァ亞字"), this);
    m_sample->setObjectName(QStringLiteral("Sample"));
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // A large size is clipped by the frame rather than pushing the lists aside.
    m_sample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_sample->setMinimumHeight(80);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("FallbackNote"));
    m_note->setWordWrap(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("フォント名"), this), 0, 0);
    layout->addWidget(m_faces, 1, 0, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("スタイル"), this), 0, 1);
    layout->addWidget(m_styles, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("サイズ"), this), 0, 2);
    layout->addWidget(m_sizes, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("サンプル"), this), 2, 1, 1, 2);
    layout->addWidget(m_sample, 3, 1, 1, 2);
    layout->addWidget(m_note, 4, 0, 1, 3);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(1, 1);
    layout->setRowStretch(3, 1);

    for (QListWidget* list : {m_faces, m_styles, m_sizes})
        connect(list, &QListWidget::itemSelectionChanged, this, &CFontPage::UpdateSample);
    UpdateSample();
}

void CFontPage::Load(const CSettingsStore& store) {
    const zephtal::DisplayFont stored{FromUtf8(settings::Get(store, settings::FontName)),
                                      settings::Get(store, settings::FontStyle),
                                      settings::Get(store, settings::FontSize)};
    const bool knownStyle = stored.style >= 0 && stored.style < m_styles->count();
    SelectFirstBeginningWith(m_faces, stored.face);
    SelectFirstBeginningWith(m_styles,
                             knownStyle ? m_styles->item(stored.style)->text() : QString());
    SelectFirstBeginningWith(m_sizes, QString::number(stored.pointSize));
    // The selections above were made quietly, so the sample shows the stored values themselves
    // (a size of 2 is shown at 2 points although "20" is selected).
    m_font = stored;
    ShowSample();
}

bool CFontPage::Save(CSettingsStore& store) {
    // Without a selection the face is the one loaded (a face not installed here, or the default
    // when none was stored). It is written all the same: the views ignore a font change that
    // names no face, so leaving it out would lose a new style or size.
    const QListWidgetItem* face = SelectedItem(m_faces);
    settings::Set(store, settings::FontName, ToUtf8(face ? face->text() : m_font.face));
    if (const QListWidgetItem* style = SelectedItem(m_styles))
        settings::Set(store, settings::FontStyle, m_styles->row(style));
    if (const QListWidgetItem* size = SelectedItem(m_sizes))
        settings::Set(store, settings::FontSize, size->text().toInt());
    return true;
}

void CFontPage::UpdateSample() {
    if (const QListWidgetItem* face = SelectedItem(m_faces))
        m_font.face = face->text();
    if (const QListWidgetItem* style = SelectedItem(m_styles))
        m_font.style = m_styles->row(style);
    if (const QListWidgetItem* size = SelectedItem(m_sizes))
        m_font.pointSize = size->text().toInt();
    ShowSample();
}

void CFontPage::ShowSample() {
    // Built as the views build theirs, so a missing face shows with the same Japanese fallback.
    m_sample->setFont(m_font.ToFont());
    const QString drawn = zephtal::DrawnFamily(m_font.face);
    const bool standsIn = !m_font.face.isEmpty() && drawn != m_font.face;
    m_note->setText(
        standsIn ? QStringLiteral("「%1」はこのコンピュータにないため、「%2」を使っています。")
                       .arg(m_font.face, drawn)
                 : QString());
    m_note->setVisible(standsIn);
}
