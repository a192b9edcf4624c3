#pragma once

#include "core/encrypted/encrypted_wifi_settings.h"
#include "features/chrome/chrome_action_button.h"
#include "features/encrypted/encrypted_wifi_flow_environment.h"
#include "features/encrypted/encrypted_wifi_rejoin_guide.h"

#include <QAction>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ivro {

// Asks for the scope's new Wi-Fi password, has it applied, and on success hands
// over to the rejoin guide. A password the rule refuses is never sent. The field
// shows dots until its eye button is pressed; the panel keeps the password in
// the field (and, after a successful save, in the guide) and nowhere else.
class EncryptedWifiPasswordSetupPanel : public QWidget {
    Q_OBJECT
public:
    using Apply = std::function<QCoro::Task<EncryptedWifiPasswordApplyResult>(QString password)>;

    // Of `settings` only the network name is kept (a password must differ from it).
    EncryptedWifiPasswordSetupPanel(const EncryptedWifiSettings& settings, Apply apply,
                                    std::function<void()> onRejoined,
                                    EncryptedWifiFlowEnvironment environment, QWidget* parent = nullptr);

    bool isObscured() const { return _obscured; }
    bool isSubmitting() const { return _submitting; }
    std::optional<QString> errorText() const { return _errorText; }
    const std::optional<EncryptedWifiPasswordApplyResult>& applyResult() const { return _applyResult; }

    // The widgets, for tests and the session; the form's are gone once the
    // password has been saved.
    QLineEdit* passwordField() const { return _field; }
    QAction* revealAction() const { return _reveal; }
    QLabel* errorLabel() const { return _error; }
    ChromeActionButton* saveButton() const { return _save; }
    QWidget* failureView() const { return _failure; }
    QLabel* failureText() const { return _failureText; }
    ChromeActionButton* retryButton() const { return _retry; }
    EncryptedWifiRejoinGuide* guide() const { return _guide; }

    QCoro::Task<> _submit();

private:
    void _buildForm();
    void _buildFailure();
    void _render();

    std::optional<QString> _ssid;
    Apply _apply;
    std::function<void()> _onRejoined;
    EncryptedWifiFlowEnvironment _environment;

    bool _obscured = true;
    bool _submitting = false;
    std::optional<QString> _errorText;
    std::optional<EncryptedWifiPasswordApplyResult> _applyResult;

    QPointer<QWidget> _form;
    QPointer<QLineEdit> _field;
    QPointer<QAction> _reveal;
    QPointer<QLabel> _error;
    QPointer<ChromeActionButton> _save;
    QWidget* _failure = nullptr;
    QLabel* _failureText = nullptr;
    ChromeActionButton* _retry = nullptr;
    QPointer<EncryptedWifiRejoinGuide> _guide;
};

} // namespace ivro
