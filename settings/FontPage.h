// The options page of the transcripts' font: a face, a style and a size picked from three lists,
// with a sample drawn as the views would draw it.
//
// A stored value that no list item begins with (a face not installed here, a style outside 0-3)
// leaves its list without a selection, and Save then keeps the stored value as it was. A face
// not installed here is drawn in the desktop's Japanese face, which a note under the lists names.
#pragma once

#include "settings/OptionsPage.h"
#include "views/DisplayFont.h"

class CSettingsStore;
class QLabel;
class QListWidget;

class CFontPage : public COptionsPage {
public:
    explicit CFontPage(QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

    QListWidget* Faces() const { return m_faces; }
    QListWidget* Styles() const { return m_styles; }
    QListWidget* Sizes() const { return m_sizes; }
    QLabel* Sample() const { return m_sample; }
    // Says which face stands in for one not installed here; hidden otherwise.
    QLabel* FallbackNote() const { return m_note; }

private:
    void UpdateSample();
    void ShowSample();

    QListWidget* m_faces = nullptr;
    QListWidget* m_styles = nullptr;
    QListWidget* m_sizes = nullptr;
    QLabel* m_sample = nullptr;
    QLabel* m_note = nullptr;
    // What the sample shows: the loaded values until a list's selection replaces its part.
    zephtal::DisplayFont m_font;
};
