#include "features/encrypted/encrypted_wifi_password_setup_panel.h"

#include "core/encrypted/wifi_password_rule.h"
#include "core/support/tasks.h"
#include "features/chrome/chrome_action_button.h"
#include "features/encrypted/encrypted_wifi_rejoin_guide.h"
#include "features/encrypted/encrypted_wifi_widgets.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ivro {

using namespace encrypted_wifi;

// Missing parts of the environment are filled in here, since the guide later gets _environment as
// it stands. Both cards must be built before _render(), which uses _failure without a null check.
EncryptedWifiPasswordSetupPanel::EncryptedWifiPasswordSetupPanel(const EncryptedWifiSettings& settings,
                                                                 Apply apply,
                                                                 std::function<void()> onRejoined,
                                                                 EncryptedWifiFlowEnvironment environment,
                                                                 QWidget* parent)
    : QWidget(parent), _ssid(settings.ssid), _apply(std::move(apply)), _onRejoined(std::move(onRejoined)),
      _environment(environment.withDefaults()) {
    setObjectName(QStringLiteral("passwordSetupPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _buildForm();
    _buildFailure();
    _render();
}

void EncryptedWifiPasswordSetupPanel::_buildForm() {
    _form = new Card(this);
    _form->setObjectName(QStringLiteral("encryptedWifiCard"));
    auto* column = static_cast<Card*>(_form.data())->column();
    column->setSpacing(12);
    auto* text = new ScaledText(_form);

    auto* title = textLabel(QStringLiteral("Set Your Ivro-Scope Password"), cardTextColor(), _form);
    title->setObjectName(QStringLiteral("passwordSetupTitle"));
    text->add(title, 24, 600);
    column->addWidget(title);
    // One text, ending in a line break; the apostrophe is the typographic one.
    auto* explanation = textLabel(
        QStringLiteral("All Ivro-Scopes start with the same default password. Setting a unique password "
                       "makes it more secure and prevents others from connecting to it by mistake.\n"
                       "(You\u2019ll only need to do this once.)\n"),
        cardTextColor(), _form);
    explanation->setObjectName(QStringLiteral("passwordSetupText"));
    text->add(explanation, 15);
    column->addWidget(explanation);

    auto* label =
        textLabel(QStringLiteral("New password (min 8 characters)"), QColor(0x5f, 0x5f, 0x66), _form);
    text->add(label, 13, 600);
    column->addWidget(label);
    _field = new QLineEdit(_form);
    _field->setObjectName(QStringLiteral("newPasswordField"));
    _field->setAccessibleName(label->text());
    _field->setPlaceholderText(label->text());
    _field->setEchoMode(QLineEdit::Password);
    // Dots, whatever the style would pick.
    _field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; color: #1b1b1f; "
                                         "background: white; border: 1px solid #8e8e96; border-radius: 6px; "
                                         "padding: 8px 10px; }"
                                         "QLineEdit:disabled { color: #8e8e96; background: #f1f1f4; }"));
    text->add(_field, 16);
    label->setBuddy(_field);
    _reveal = _field->addAction(glyphIcon(ChromeGlyph::visibility, cardTextColor(), 22),
                                QLineEdit::TrailingPosition);
    _reveal->setObjectName(QStringLiteral("newPasswordReveal"));
    // The field's eye reads as the cards' eye does: a toggle named for what it does.
    _reveal->setText(QStringLiteral("Show password"));
    _reveal->setCheckable(true);
    connect(_reveal, &QAction::triggered, this, [this] {
        _obscured = !_obscured;
        _render();
    });
    connect(_field, &QLineEdit::textEdited, this, [this] {
        if (!_errorText)
            return;
        _errorText.reset();
        _render();
    });
    QPointer<EncryptedWifiPasswordSetupPanel> self(this);
    connect(_field, &QLineEdit::returnPressed, this, [self] {
        if (self && !self->_submitting)
            spawn(self->_submit(), "save Wi-Fi password");
    });
    column->addWidget(_field);

    _error = textLabel(QString(), errorColor(), _form);
    _error->setObjectName(QStringLiteral("newPasswordError"));
    text->add(_error, 14, 600);
    column->addWidget(_error);

    _save = new ChromeActionButton(QStringLiteral("Save & Restart Ivro-Scope"));
    _save->setParent(_form);
    _save->setObjectName(QStringLiteral("savePasswordButton"));
    column->addWidget(_save, 0, Qt::AlignHCenter);
    layout()->addWidget(_form);
}

void EncryptedWifiPasswordSetupPanel::_buildFailure() {
    auto* card = new Card(this);
    _failure = card;
    _failure->setObjectName(QStringLiteral("encryptedWifiCard"));
    auto* text = new ScaledText(_failure);
    auto* title = textLabel(QStringLiteral("Save failed"), cardTextColor(), _failure);
    title->setObjectName(QStringLiteral("saveFailedTitle"));
    text->add(title, 24, 600);
    card->column()->addWidget(title);
    _failureText = textLabel(QString(), errorColor(), _failure);
    _failureText->setObjectName(QStringLiteral("saveFailedText"));
    text->add(_failureText, 15);
    card->column()->addWidget(_failureText);
    QPointer<EncryptedWifiPasswordSetupPanel> self(this);
    _retry = new ChromeActionButton(QStringLiteral("Try again"), [self] {
        if (!self)
            return;
        // The form returns with the password still in the field.
        self->_applyResult.reset();
        self->_render();
    });
    _retry->setParent(_failure);
    _retry->setObjectName(QStringLiteral("tryAgainButton"));
    card->column()->addWidget(_retry, 0, Qt::AlignHCenter);
    layout()->addWidget(_failure);
}

// Checks the password, applies it and records the outcome. This coroutine can outlive the panel,
// so after the await members are reached through self alone.
QCoro::Task<> EncryptedWifiPasswordSetupPanel::_submit() {
    if (_submitting || !_field)
        co_return;
    QPointer<EncryptedWifiPasswordSetupPanel> self(this);
    // Copied before the await, so the value checked is the value applied, whatever happens to the
    // field.
    const QString password = _field->text();
    const WifiPasswordProblem problem = WifiPasswordRule::check(password, _ssid);
    // A refused password ends here: the message shows under the field and apply is not called.
    if (problem != WifiPasswordProblem::none) {
        _errorText = WifiPasswordRule::message(problem);
        _render();
        co_return;
    }
    // Raised before the coroutine suspends, so another call returns at once; the render that
    // follows disables the field and marks the button busy.
    _submitting = true;
    _errorText.reset();
    _applyResult.reset();
    _render();
    // Kept here: the operation must outlive this panel if the page goes meanwhile.
    const Apply apply = _apply;
    EncryptedWifiPasswordApplyResult result;
    // An exception becomes a failed result and so reaches the failure card. If it escaped,
    // _submitting would stay true and the form would stay locked.
    try {
        result = co_await apply(password);
    } catch (...) {
        result = EncryptedWifiPasswordApplyResult::failed(currentExceptionText());
    }
    // The panel may have been deleted while apply was running; the result is then dropped.
    if (!self)
        co_return;
    // Cleared for failures too, otherwise Try again would bring back a disabled form.
    self->_submitting = false;
    self->_applyResult = result;
    self->_render();
}

void EncryptedWifiPasswordSetupPanel::_render() {
    const bool succeeded = _applyResult && _applyResult->succeeded();
    if (succeeded && !_guide) {
        _guide = new EncryptedWifiRejoinGuide(_field ? _field->text() : QString(), _onRejoined, _environment,
                                              this);
        layout()->addWidget(_guide);
        // From here on the guide holds the password; the form is not coming back.
        if (_field)
            _field->setText(QString());
        if (_form) {
            _form->hide();
            _form->deleteLater();
        }
    }
    _failure->setVisible(_applyResult && !succeeded);
    if (_applyResult && !succeeded)
        _failureText->setText(_applyResult->error.value_or(QString()));
    if (!_form || _guide)
        return;
    _form->setVisible(!_applyResult);
    _field->setEnabled(!_submitting);
    _field->setEchoMode(_obscured ? QLineEdit::Password : QLineEdit::Normal);
    _reveal->setIcon(
        glyphIcon(_obscured ? ChromeGlyph::visibility : ChromeGlyph::visibilityOff, cardTextColor(), 22));
    _reveal->setToolTip(_obscured ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    _reveal->setChecked(!_obscured);
    _error->setVisible(_errorText.has_value());
    _error->setText(_errorText.value_or(QString()));
    _save->setBusy(_submitting);
    QPointer<EncryptedWifiPasswordSetupPanel> self(this);
    _save->setAction(_submitting ? ChromeAction{} : ChromeAction([self] {
        if (self)
            spawn(self->_submit(), "save Wi-Fi password");
    }));
}

} // namespace ivro
