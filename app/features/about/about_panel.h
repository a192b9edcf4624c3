#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace ivro {

// What the About panel tells: the program, where its files are, what it is
// built from and under which licences, and the keys it answers.
struct AboutInfo {
    struct Component {
        QString name;
        QString use;
        QString licence;
    };
    struct Key {
        QString keys;
        QString action;
    };

    QString productName;
    QString version;
    QString capturesFolder; // empty when the platform has none
    QString settingsFile;   // empty when the settings are kept in memory only
    std::vector<Key> keys;

    // Everything the program ships with or links, with its licence.
    static std::vector<Component> components();
    // "1.2.2+14".
    static QString programVersion();

    // The panel's text, as rich text.
    QString html() const;
};

// The About panel over the whole window: a white card on a dimmed backdrop.
// Closes with its Close button, Esc or F1; it takes the keyboard while open so
// no shortcut reaches the page below.
class AboutPanel : public QWidget {
    Q_OBJECT
public:
    AboutPanel(const AboutInfo& info, QWidget* window);

    // Opens the panel over `window`, or closes the one that is open there.
    static void toggleOver(QWidget* window, const AboutInfo& info);
    static AboutPanel* openOver(const QWidget* window);

    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _layout();

    QWidget* _card;
    QLabel* _label;
};

} // namespace ivro
