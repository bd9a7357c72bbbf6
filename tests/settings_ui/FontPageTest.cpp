// The font page over a real settings store: what a stored font selects, how the sample follows
// the lists, and what Save writes back (and what it leaves alone).
#include "settings/FontPage.h"

#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/DisplayFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// The text SelectedText returns when a list has no selection.
const QString kNone = QStringLiteral("<none>");
// SetUp fails if this face is in the face list, so every test can rely on it not being installed.
const char* const kMissingFace = "MS UI Gothic";

// Text of the first selected item, or kNone when nothing is selected.
QString SelectedText(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? kNone : selected.first()->text();
}

// The text of every item, in row order.
QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Each test gets a fresh temporary directory, a settings store inside it, and a new page.
class FontPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // At least two faces are needed, because the tests expect the first, middle and last rows
        // to give different families.
        ASSERT_GT(page.Faces()->count(), 1) << "no scalable font to pick from";
        ASSERT_FALSE(Texts(page.Faces()).contains(kMissingFace)) << "meant to be a missing face";
        // The page is shown because isVisible() on the fallback note is true only when the whole
        // window is shown.
        page.show();
    }
    // Writes the three font keys through the schema setters.
    void Store(CSettingsStore& into, const std::string& face, int style, int size) {
        settings::Set(into, settings::FontName, face);
        settings::Set(into, settings::FontStyle, style);
        settings::Set(into, settings::FontSize, size);
    }
    // Stores the values and then loads the page from that same store.
    void LoadStored(const std::string& face, int style, int size) {
        Store(store, face, style, size);
        page.Load(store);
    }
    QFont SampleFont() const { return page.Sample()->font(); }

    // Members are built in the order they are declared, so the directory exists before the store's
    // file path is taken from it.
    QTemporaryDir dir;
    CSettingsStore store{dir.path() + "/Chat.conf"};
    CFontPage page;
};

// Every listed face is smoothly scalable and not private, and its item is drawn in that face at 9
// points.
TEST_F(FontPageTest, ListsOfferScalableFacesEachDrawnInItselfAndTheFixedStylesAndSizes) {
    EXPECT_EQ(Texts(page.Styles()),
              QStringList({"標準", "ボールド", "イタリック", "ボールドイタリック"}));
    EXPECT_EQ(Texts(page.Sizes()), QStringList({"7", "8", "9", "10", "11", "12", "14", "16", "18",
                                                "20", "22", "24", "26", "28", "36", "48", "72"}));
    for (int row = 0; row < page.Faces()->count(); ++row) {
        const QListWidgetItem* item = page.Faces()->item(row);
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(item->text()));
        EXPECT_FALSE(QFontDatabase::isPrivateFamily(item->text()));
        const QFont font = item->data(Qt::FontRole).value<QFont>();
        EXPECT_EQ(font.family(), item->text());
        EXPECT_EQ(font.pointSize(), 9);
    }
    EXPECT_EQ(page.Sample()->text(), "Aaあぁアァ亞字");
}

// Each list selects the first item that begins with the stored text, ignoring case; a text no
// item begins with (or none at all) leaves the list without a selection.
TEST_F(FontPageTest, LoadSelectsTheFirstItemBeginningWithTheStoredText) {
    const struct {
        int size;
        const char* selected;
    } sizes[] = {{2, "20"},     {1, "10"},       {7, "7"},      {72, "72"},    {3, "36"},
                 {5, "<none>"}, {100, "<none>"}, {0, "<none>"}, {-1, "<none>"}};
    for (const auto& c : sizes) {
        LoadStored("", 0, c.size);
        EXPECT_EQ(SelectedText(page.Sizes()), c.selected) << c.size;
    }

    // Styles 0-3 select their row; 4, 7 and -1 leave the list without a selection.
    const struct {
        int style;
        const char* selected;
    } styles[] = {{0, "標準"},   {1, "ボールド"}, {2, "イタリック"}, {3, "ボールドイタリック"},
                  {4, "<none>"}, {7, "<none>"},   {-1, "<none>"}};
    for (const auto& c : styles) {
        LoadStored("", c.style, 10);
        EXPECT_EQ(SelectedText(page.Styles()), c.selected) << c.style;
    }

    // The last face, stored in upper case and then in lower case, is selected both times, so the
    // face match ignores case.
    const QString installed = page.Faces()->item(page.Faces()->count() - 1)->text();
    const struct {
        std::string face;
        QString selected;
    } faces[] = {{installed.toUpper().toStdString(), installed},
                 {installed.toLower().toStdString(), installed},
                 {kMissingFace, kNone},
                 {"", kNone}};
    for (const auto& c : faces) {
        // A face selected by the previous case must not survive a load that selects none.
        page.Faces()->setCurrentRow(0);
        LoadStored(c.face, 0, 10);
        EXPECT_EQ(SelectedText(page.Faces()), c.selected) << c.face;
    }
}

// fontconfig's own answer, asked of its command-line tool, for the desktop's Japanese face.
QString FcMatchFamily(const char* pattern) {
    // Asks fc-match for the first family of the pattern, waiting up to 10 s; a timeout or a
    // non-zero exit returns an empty string.
    QProcess fcMatch;
    fcMatch.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family[0]}"),
                                               QString::fromLatin1(pattern)});
    if (!fcMatch.waitForFinished(10000) || fcMatch.exitCode() != 0)
        return {};
    return QString::fromUtf8(fcMatch.readAllStandardOutput());
}

TEST_F(FontPageTest, SampleStartsWithTheStoredValuesInTheDesktopsJapaneseFace) {
    // Stored size 2 selects "20" in the list, yet the sample keeps 2 points; style 3 gives bold
    // italic.
    LoadStored(kMissingFace, 3, 2);
    EXPECT_EQ(SelectedText(page.Sizes()), "20");
    EXPECT_EQ(SampleFont().pointSize(), 2) << "the stored size, not the selected item";
    EXPECT_TRUE(SampleFont().bold());
    EXPECT_TRUE(SampleFont().italic());
    // The sample font is exactly what DisplayFont builds from the same face, style and size.
    EXPECT_EQ(SampleFont(),
              (zephtal::DisplayFont{QString::fromLatin1(kMissingFace), 3, 2}.ToFont()));

    bool japaneseInstalled = false;
    // Any non-private family Qt lists for Japanese counts as installed.
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        japaneseInstalled = japaneseInstalled || !QFontDatabase::isPrivateFamily(family);
    if (!japaneseInstalled)
        GTEST_SKIP() << "no Japanese face installed to fall back on";
    const QString family = SampleFont().family();
    EXPECT_NE(family, kMissingFace);
    EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
        << family.toStdString();
    const QString desktops = FcMatchFamily("sans-serif:lang=ja");
    // The result is compared with fontconfig only when fontconfig's answer is a face Qt knows as
    // Japanese, so an empty or unusable answer skips the comparison.
    if (QFontDatabase::writingSystems(desktops).contains(QFontDatabase::Japanese)) {
        EXPECT_EQ(family, desktops);
    }
    // QFontInfo reports the family that actually resolves, so this checks the sample is drawn in
    // the chosen face.
    EXPECT_EQ(QFontInfo(SampleFont()).family(), family) << "drawn in it, not a substitute";

    // The page says which face stands in for the stored one.
    EXPECT_TRUE(page.FallbackNote()->isVisible());
    EXPECT_EQ(page.FallbackNote()->text(),
              QStringLiteral("「MS UI Gothic」はこのコンピュータにないため、「%1」を使っています。")
                  .arg(family));

    // A style outside 0-3 makes the sample neither bold nor italic.
    LoadStored(kMissingFace, 7, 10);
    EXPECT_FALSE(SampleFont().bold());
    EXPECT_FALSE(SampleFont().italic());
}

// An installed face, stored or picked, needs no note.
TEST_F(FontPageTest, TheNoteGoesOnceAnInstalledFaceIsShown) {
    // With an installed face stored, the note is hidden and the sample uses that face.
    const QString installed = page.Faces()->item(0)->text();
    LoadStored(installed.toStdString(), 0, 10);
    EXPECT_FALSE(page.FallbackNote()->isVisible());
    EXPECT_EQ(SampleFont().family(), installed);

    LoadStored(kMissingFace, 0, 10);
    EXPECT_TRUE(page.FallbackNote()->isVisible());
    // Picking a face from the list hides the note and empties its text.
    page.Faces()->setCurrentRow(0);
    EXPECT_FALSE(page.FallbackNote()->isVisible());
    EXPECT_TRUE(page.FallbackNote()->text().isEmpty());
}

TEST_F(FontPageTest, SampleFollowsEachListAsSoonAsItsSelectionChanges) {
    LoadStored(kMissingFace, 0, 10);
    // The first and last rows, which SetUp guarantees are different faces.
    for (int row : {0, page.Faces()->count() - 1}) {
        page.Faces()->setCurrentRow(row);
        EXPECT_EQ(SampleFont().family(), page.Faces()->item(row)->text());
    }
    const struct {
        int row;
        bool bold;
        bool italic;
    } styles[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}};
    for (const auto& c : styles) {
        page.Styles()->setCurrentRow(c.row);
        EXPECT_EQ(SampleFont().bold(), c.bold) << c.row;
        EXPECT_EQ(SampleFont().italic(), c.italic) << c.row;
    }
    // Bold italic is set before the sizes are walked, so the checks below show that changing the
    // size kept both the style and the last face row.
    page.Styles()->setCurrentRow(3);
    for (int row = 0; row < page.Sizes()->count(); ++row) {
        page.Sizes()->setCurrentRow(row);
        // Each size item's text converts to its point size, so row k gives the sample the size
        // named in row k.
        EXPECT_EQ(SampleFont().pointSize(), page.Sizes()->item(row)->text().toInt());
    }
    // Each list changes only its own part of the sample.
    EXPECT_EQ(SampleFont().family(), page.Faces()->item(page.Faces()->count() - 1)->text());
    EXPECT_TRUE(SampleFont().bold() && SampleFont().italic());
}

TEST_F(FontPageTest, SavedSelectionsLoadBackTheSame) {
    LoadStored(kMissingFace, 0, 10);
    // A middle row, so the face is neither the first nor the last in the list.
    const int faceRow = page.Faces()->count() / 2;
    const QString face = page.Faces()->item(faceRow)->text();
    page.Faces()->setCurrentRow(faceRow);
    page.Styles()->setCurrentRow(2);
    page.Sizes()->setCurrentRow(page.Sizes()->count() - 1);
    // Save writes the face's name, the style row (2) and the size's text as a number (72).
    EXPECT_TRUE(page.Save(store));
    EXPECT_EQ(settings::Get(store, settings::FontName), std::string(face.toStdString()));
    EXPECT_EQ(settings::Get(store, settings::FontStyle), 2);
    EXPECT_EQ(settings::Get(store, settings::FontSize), 72);

    // A second page loading the same store selects the same three items.
    CFontPage again;
    again.Load(store);
    EXPECT_EQ(SelectedText(again.Faces()), face);
    EXPECT_EQ(SelectedText(again.Styles()), "イタリック");
    EXPECT_EQ(SelectedText(again.Sizes()), "72");
}

// A face not installed here is kept as it was loaded; a style or size list without a selection
// writes nothing, so no style outside 0-3 is ever written.
TEST_F(FontPageTest, ListsWithoutASelectionLeaveTheStoredValues) {
    // Style 7 and size 5 match no item, and the face is not in the list, so all three lists start
    // with no selection.
    LoadStored(kMissingFace, 7, 5);
    CSettingsStore written(dir.path() + "/Written.conf");
    EXPECT_TRUE(page.Save(written));
    // GetString and GetInt return their fallback when a key is absent, so "-100" shows Save wrote
    // no style or size, while the missing face was still written as loaded.
    EXPECT_EQ(written.GetString(settings::FontName.name, "unset"), kMissingFace);
    EXPECT_EQ(written.GetInt(settings::FontStyle.name, -100), -100);
    EXPECT_EQ(written.GetInt(settings::FontSize.name, -100), -100);

    page.Styles()->setCurrentRow(1);
    // Second from the end is "48".
    page.Sizes()->setCurrentRow(page.Sizes()->count() - 2);
    EXPECT_TRUE(page.Save(store));
    EXPECT_EQ(settings::Get(store, settings::FontName), kMissingFace);
    EXPECT_EQ(settings::Get(store, settings::FontStyle), 1);
    EXPECT_EQ(settings::Get(store, settings::FontSize), 48);

    // Taking the selection away again keeps what was last stored.
    page.Styles()->clearSelection();
    // Writes style 7 straight into the store; Save with no style selected must leave it as it is.
    Store(store, kMissingFace, 7, 10);
    page.Save(store);
    EXPECT_EQ(settings::Get(store, settings::FontStyle), 7);
}

// With nothing stored, a new size goes out with the default face: the views take no font change
// that names no face.
TEST_F(FontPageTest, ANewSizeWithNothingStoredNamesTheDefaultFace) {
    // Loaded from an empty store, then only a size is picked; Save also writes the default face
    // and style 0.
    page.Load(store);
    page.Sizes()->setCurrentRow(page.Sizes()->count() - 1);
    EXPECT_TRUE(page.Save(store));
    EXPECT_EQ(store.GetString(settings::FontName.name, ""), settings::FontName.defaultValue);
    EXPECT_EQ(store.GetInt(settings::FontSize.name, 0), 72);
    EXPECT_EQ(store.GetInt(settings::FontStyle.name, -1), 0);
}

} // namespace
