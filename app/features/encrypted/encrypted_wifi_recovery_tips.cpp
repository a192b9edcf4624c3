/*
 * Builds a card with a heading and four numbered steps for getting back onto the scope's network.
 * After construction the password line is the one text that changes: the reveal button's toggle
 * rebuilds it with the password masked or plain. The settings link starts a coroutine that uses
 * the environment's opener. lines() reads the labels themselves, so it reports what is on screen
 * at that moment.
 */
#include "features/encrypted/encrypted_wifi_recovery_tips.h"

#include "core/encrypted/wifi_password_rule.h"
#include "core/support/tasks.h"
#include "features/encrypted/encrypted_wifi_settings_opener.h"
#include "features/encrypted/encrypted_wifi_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ivro {

using namespace encrypted_wifi;

namespace {
const QString kFactory = QString::fromLatin1(kEncryptedFactoryWifiPassword);
// Not an address to open, just a token that the link handler compares with.
const QString kSettingsLink = QStringLiteral("wifi-settings");

// Escaped because the text goes into a rich text label, where a less-than sign or an ampersand in
// a password would be read as HTML.
QString bold(const QString& text) {
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}
} // namespace

EncryptedWifiRecoveryTips::EncryptedWifiRecoveryTips(QString password,
                                                     EncryptedWifiFlowEnvironment environment,
                                                     QWidget* parent)
    : QWidget(parent), _password(std::move(password)), _environment(environment.withDefaults()) {
    setObjectName(QStringLiteral("recoveryTips"));
    auto* card = new Card(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* text = new ScaledText(this);

    auto* heading =
        textLabel(QStringLiteral("Still not connecting? Try these steps:"), cardTextColor(), card);
    text->add(heading, 15, 600);
    auto* keepOpen = textLabel(QStringLiteral("1. Keep this app open."), cardTextColor(), card);
    text->add(keepOpen, 14);
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">"
                                        "Wi-Fi settings</a>")
                             .arg(kSettingsLink, linkColor().name());
    auto* settings =
        textLabel(QStringLiteral("2. Go to ") + link + QStringLiteral(". Select the ") +
                      bold(QStringLiteral("Ivro-Scope network")) + QStringLiteral(". Choose ") +
                      bold(QStringLiteral("Forget This Network")) + QStringLiteral(", then join it again."),
                  cardTextColor(), card, true);
    settings->setObjectName(QStringLiteral("recoveryTipsSettingsLine"));
    // The keyboard flag lets the link be focused and activated without a mouse.
    settings->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening on, QLabel would hand the link to the desktop and not emit
    // linkActivated, so the handler below would not run.
    settings->setOpenExternalLinks(false);
    QPointer<EncryptedWifiRecoveryTips> self(this);
    connect(settings, &QLabel::linkActivated, this, [self](const QString& href) {
        // The slot starts the coroutine and returns; spawn() is given a label that names the task.
        if (self && href == kSettingsLink)
            spawn(self->_openSettingsFromLink(), "open Wi-Fi settings from tips");
    });
    text->add(settings, 14);

    auto* passwordRow = new QHBoxLayout;
    passwordRow->setContentsMargins(0, 0, 0, 0);
    // Starts empty; _renderPasswordLine() fills it at the end of the constructor, once the reveal
    // button exists too.
    _passwordLine = textLabel(QString(), cardTextColor(), card, true);
    _passwordLine->setObjectName(QStringLiteral("recoveryTipsPasswordLine"));
    text->add(_passwordLine, 14);
    _reveal = new RevealButton(card);
    _reveal->setObjectName(QStringLiteral("recoveryTipsReveal"));
    connect(_reveal, &QToolButton::toggled, this, [this] { _renderPasswordLine(); });
    passwordRow->addWidget(_passwordLine, 1);
    // Aligned to the top, so the button stays beside the first line when the text takes up
    // several.
    passwordRow->addWidget(_reveal, 0, Qt::AlignTop);

    auto* reset =
        textLabel(QStringLiteral("4. If neither works, hold the button on the Ivro-Scope to factory-reset "
                                 "it (back to ") +
                      bold(kFactory) + QStringLiteral("), then start password setup again in this app."),
                  cardTextColor(), card, true);
    text->add(reset, 14);

    card->column()->addWidget(heading);
    card->column()->addWidget(keepOpen);
    card->column()->addWidget(settings);
    card->column()->addLayout(passwordRow);
    card->column()->addWidget(reset);
    // In reading order, since lines() returns them this way: the heading is at index 0 and step 3,
    // the password line, at index 3.
    _lines = {heading, keepOpen, settings, _passwordLine, reset};
    _renderPasswordLine();
}

// Rebuilds the whole sentence, as the password sits in the middle of it. The masked form replaces
// the password in the label's text itself, so lines() does not give it away while it is hidden.
void EncryptedWifiRecoveryTips::_renderPasswordLine() {
    const QString shown = _reveal->isRevealed() ? _password : masked(_password);
    _passwordLine->setText(QStringLiteral("3. When asked for a password, use the new password ") +
                           bold(shown) + QStringLiteral(". If that fails, try ") + bold(kFactory) +
                           QStringLiteral("."));
}

QStringList EncryptedWifiRecoveryTips::lines() const {
    QStringList plain;
    for (const QLabel* line : _lines) {
        // Plain labels are returned as they are, since parsing them as HTML could alter their
        // text. Rich ones go through a QTextDocument, which drops the tags and turns escaped
        // characters back into what the user sees.
        if (line->textFormat() == Qt::PlainText) {
            plain << line->text();
            continue;
        }
        QTextDocument document;
        document.setHtml(line->text());
        plain << document.toPlainText();
    }
    return plain;
}

QCoro::Task<> EncryptedWifiRecoveryTips::_openSettingsFromLink() {
    // A local of the coroutine, so it lives in the coroutine's frame and lasts until the awaited
    // call has finished, long after the click handler returned.
    EncryptedWifiSettingsOpener opener(_environment.wifiSettings);
    co_await opener.openOrShowHint(this);
}

} // namespace ivro
