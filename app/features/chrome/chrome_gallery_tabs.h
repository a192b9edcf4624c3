#pragma once

#include "features/chrome/chrome_button.h"

#include <QWidget>

namespace ivro {

// One tab of ChromeGalleryTabs: a glyph and a label in a rectangular bezel.
// The current tab is drawn pressed in, its glyph and label white on the accent
// colour; the other is raised, glyph and label in the accent colour.
class ChromeGalleryTabButton : public ChromeButton {
    Q_OBJECT
public:
    ChromeGalleryTabButton(ChromeGlyph glyph, const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }

protected:
    QSizeF logicalSize() const override;
    QPainterPath castShadowShape() const override;
    void paintEvent(QPaintEvent* event) override;
};

// The gallery's two tabs side by side, 8·s apart: "Photos (n)" with a camera
// glyph and "Videos (n)" with a video-camera glyph. Pressing the other tab
// selects it; pressing the current one changes nothing.
// Children: photosTab, videosTab.
class ChromeGalleryTabs : public QWidget {
    Q_OBJECT
public:
    explicit ChromeGalleryTabs(bool photosTab = true, QWidget* parent = nullptr);

    void setCounts(int photos, int videos);
    void setPhotosTab(bool photosTab);
    bool photosTab() const { return _photosTab; }

    ChromeGalleryTabButton* photosButton() const { return _photos; }
    ChromeGalleryTabButton* videosButton() const { return _videos; }

    // "Photos" and 3 → "Photos (3)".
    static QString countLabel(const QString& label, int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user picked the other tab.
    void tabSelected(bool photosTab);

private:
    void _select(bool photosTab);
    void _relayout();

    ChromeGalleryTabButton* _photos;
    ChromeGalleryTabButton* _videos;
    bool _photosTab;
};

} // namespace ivro
