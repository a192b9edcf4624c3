#pragma once

#include "features/chrome/app_variant.h"
#include "features/chrome/chrome_glyphs.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <vector>

namespace ivro {

class ChromeChip;
class ChromeSquareButton;
class SourceMethodButton;

// The shell's first page: the product name and one large button per way of
// connecting a camera. It refuses back requests: there is nothing below it.
class SourceChoiceScreen : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QString label;
        ChromeGlyph glyph;
        ConnectionMethod method;
    };

    // Where everything goes for a window of `window` logical pixels.
    struct Layout {
        bool compact = false;
        double scale = 1.0;
        QRectF content;     // inside the margins
        QRectF productName; // the product name picture
        QRectF buttonArea;  // the space the button group is centred in
        double buttonSide = 0;
        double groupPadding = 0; // the chip's inner margin
        double buttonGap = 0;
        double chipRadius = 0; // in pixels
    };

    explicit SourceChoiceScreen(AppVariant variant, QWidget* parent = nullptr);

    // The Wi-Fi choice means the MoLink camera in the viewer and the probing scope
    // source in the microscope variant.
    static ConnectionMethod _wifiMethod(AppVariant variant);
    // Offered choices in display order.
    static std::vector<Choice> choices(AppVariant variant);
    static Layout layoutFor(QSizeF window, double productNameAspect);

    const Layout& currentLayout() const { return _layout; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void _relayout();
    void _scrollBy(int dx);

    Layout _layout;
    QPixmap _productName;
    ChromeChip* _group = nullptr;
    // Opens the About panel (version, folders, licences, keys).
    ChromeSquareButton* _about = nullptr;
    QWidget* _strip = nullptr;
    QWidget* _row = nullptr;
    int _rowOffset = 0;
    std::vector<SourceMethodButton*> _buttons;
};

// One large square choice: a raised bezel with a glyph and a label, all sized
// from the button's side.
class SourceMethodButton : public QWidget {
    Q_OBJECT
public:
    SourceMethodButton(const SourceChoiceScreen::Choice& choice, QWidget* parent = nullptr);

    void setSide(double pixels);
    double side() const { return _side; }
    const SourceChoiceScreen::Choice& choice() const { return _choice; }

signals:
    void pressed(ConnectionMethod method);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SourceChoiceScreen::Choice _choice;
    double _side = 224;
    bool _down = false;
};

} // namespace ivro
