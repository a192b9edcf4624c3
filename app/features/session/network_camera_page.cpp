/*
 * Builds the form for a network camera's address and turns its contents into a session page pushed
 * on the navigator. Every change of the address text is parsed again to decide which extra choices
 * are visible, and picking a remembered address refills the other fields from the history and the
 * secret store. Connecting parses once more, merges the fields into the address, stores what is to
 * be remembered, lets the optional resolver adjust the choice and then opens the session. Both
 * tasks can outlive the page while they wait, so they check a guarded pointer before touching it
 * again.
 */
#include "features/session/network_camera_page.h"

#include "core/support/spawn.h"
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_back_button.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/chrome_top_left_slot.h"
#include "features/chrome/page_navigator.h"

#include <QComboBox>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ivro {

using namespace std::chrono_literals;

namespace {

const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QComboBox, QSpinBox { color: white; background: rgba(0, 0, 0, 60); border: 1px solid white;"
    " border-radius: 4px; padding: 6px 10px; }"
    "QComboBox QAbstractItemView { color: white; background: #303030; selection-background-color: #505050; "
    "}");

QLabel* label(QWidget* parent, const QString& text, const QString& objectName) {
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(objectName);
    shown->setWordWrap(true);
    shown->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return shown;
}

// The placeholder doubles as the accessible name, since these fields get no label of their own
// beside them.
QLineEdit* field(QWidget* parent, const QString& placeholder, const QString& objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setStyleSheet(kFieldStyle);
    return edit;
}

} // namespace

NetworkCameraPage::NetworkCameraPage(NetworkCameraPageOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("networkCameraPage"));
    // The form keeps a readable width in the middle of a wide window.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(48, 72, 48, 140);
    auto* form = new QWidget(this);
    form->setMaximumWidth(640);
    outer->addWidget(form);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* title = label(form, QStringLiteral("Connect a network camera"), QStringLiteral("networkTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    // Sized from the pixel size the font really resolves to, because a font set in points reports
    // -1 as its own pixel size. A 13 px font gives 20.8, rounded to 21.
    big.setPixelSize(qRound(QFontInfo(big).pixelSize() * 1.6));
    title->setFont(big);
    column->addWidget(title);
    column->addWidget(
        label(form,
              QStringLiteral("A motion-JPEG, snapshot or video address (http://, https://) or an "
                             "RTSP stream (rtsp://), as the camera's manual gives it."),
              QStringLiteral("networkHint")));

    column->addWidget(label(form, QStringLiteral("Address"), QStringLiteral("addressLabel")));
    _address = new QComboBox(form);
    _address->setObjectName(QStringLiteral("addressField"));
    _address->setEditable(true);
    // Pressing Enter in an editable combo box would otherwise add the typed text to the list; the
    // list holds just what the history gave.
    _address->setInsertPolicy(QComboBox::NoInsert);
    _address->setAccessibleName(QStringLiteral("Address"));
    _address->lineEdit()->setPlaceholderText(QStringLiteral("http://192.168.1.20:8080/stream"));
    _address->setStyleSheet(kFieldStyle);
    if (_options.history)
        _address->addItems(_options.history->recent());
    // Filling an empty combo box selects its first entry, so the selection is taken back and the
    // page opens with an empty field.
    _address->setCurrentIndex(-1);
    _address->setEditText(QString());
    column->addWidget(_address);

    _user = field(form, QStringLiteral("User name (optional)"), QStringLiteral("userField"));
    column->addWidget(_user);
    _password = field(form, QStringLiteral("Password (optional)"), QStringLiteral("passwordField"));
    _password->setEchoMode(QLineEdit::Password);
    column->addWidget(_password);

    auto* choices = new QHBoxLayout;
    _snapshotInterval = new QSpinBox(form);
    _snapshotInterval->setObjectName(QStringLiteral("snapshotIntervalField"));
    // The spin box clamps to this range, also for a remembered value: a stored 20 ms would show,
    // and then be used, as 50 ms.
    _snapshotInterval->setRange(50, 60000);
    _snapshotInterval->setSingleStep(100);
    // Typed, or stepped with the arrow keys and the wheel: the field's own
    // buttons would not take the page's style.
    _snapshotInterval->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The same 500 ms that _recentChosen falls back to when an address has no interval of its own.
    _snapshotInterval->setValue(500);
    _snapshotInterval->setPrefix(QStringLiteral("A snapshot every "));
    _snapshotInterval->setSuffix(QStringLiteral(" ms"));
    _snapshotInterval->setAccessibleName(QStringLiteral("Snapshot interval"));
    _snapshotInterval->setStyleSheet(kFieldStyle);
    choices->addWidget(_snapshotInterval);
    _transport = new QComboBox(form);
    _transport->setObjectName(QStringLiteral("transportField"));
    // The order matters: index 0 is TCP and index 1 is UDP, and both _recentChosen and
    // connectPressed go by the index.
    _transport->addItems({QStringLiteral("RTSP over TCP"), QStringLiteral("RTSP over UDP")});
    _transport->setAccessibleName(QStringLiteral("RTSP transport"));
    _transport->setToolTip(QStringLiteral("TCP gets through every network; UDP may come sooner but loses "
                                          "pictures on a busy one."));
    _transport->setStyleSheet(kFieldStyle);
    choices->addWidget(_transport);
    _forgetCertificate = new QPushButton(QStringLiteral("Forget the trusted certificate"), form);
    _forgetCertificate->setObjectName(QStringLiteral("forgetCertificateButton"));
    _forgetCertificate->setStyleSheet(kFieldStyle);
    choices->addWidget(_forgetCertificate);
    choices->addStretch(1);
    column->addLayout(choices);

    _problem = label(form, {}, QStringLiteral("addressProblem"));
    _problem->setStyleSheet(QStringLiteral("color: #FFB549; background: transparent;"));
    _problem->hide();
    column->addWidget(_problem);

    // The callbacks handed to the buttons are plain functions that Qt does not disconnect when the
    // page goes, so they hold a guarded pointer instead of this.
    QPointer<NetworkCameraPage> self(this);
    _connect = new ChromeActionButton(QStringLiteral("Connect"), [self] {
        if (self)
            spawn(self->connectPressed(), "network camera connect");
    });
    _connect->setParent(form);
    _connect->setObjectName(QStringLiteral("connectButton"));
    column->addWidget(_connect, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // This signal comes from a user's pick alone, so the address text written by connectPressed
    // does not start another read of the secret store.
    connect(_address, &QComboBox::activated, this, [this](int index) {
        spawn(_recentChosen(_address->itemText(index)), "network camera recent address");
    });
    connect(_address->lineEdit(), &QLineEdit::returnPressed, this, [self] {
        if (self)
            spawn(self->connectPressed(), "network camera connect");
    });
    // A refusal is hidden as soon as the user types. The next connection uses the wider signal,
    // which also reports text set by code, so the visible choices follow a picked or rewritten
    // address too.
    connect(_address->lineEdit(), &QLineEdit::textEdited, this, [this] { _problem->hide(); });
    connect(_address, &QComboBox::editTextChanged, this, [this] { _addressEdited(); });
    connect(_forgetCertificate, &QPushButton::clicked, this, [this] {
        // Parsed at the moment of the click, so the certificate forgotten is the one for the
        // address shown now.
        const auto parsed = parseNetworkCameraAddress(_address->currentText());
        if (const auto* address = std::get_if<NetworkCameraAddress>(&parsed); address && _options.pins)
            _options.pins->forget(address->endpointKey());
        // Evaluates the pin again, which hides this button once the endpoint has none.
        _addressEdited();
    });
    // The field was emptied before the signals were connected, so the first visibility has to be
    // worked out by hand.
    _addressEdited();

    auto* back = new ChromeBackButton([self] {
        if (PageNavigator* pages = self ? PageNavigator::of(self) : nullptr)
            pages->pop();
    });
    back->setToolTip(QStringLiteral("Back"));
    _backSlot = new ChromeTopLeftSlot(back, this);
}

// An RTSP address shows the transport and hides the snapshot interval; any other text, including
// one that does not parse, does the reverse. Hidden fields keep their values. The certificate
// button needs a parsed address with a stored pin.
void NetworkCameraPage::_addressEdited() {
    const auto parsed = parseNetworkCameraAddress(_address->currentText());
    const auto* address = std::get_if<NetworkCameraAddress>(&parsed);
    const bool rtsp = address && address->protocol == NetworkCameraProtocol::rtsp;
    _transport->setVisible(rtsp);
    _snapshotInterval->setVisible(!rtsp);
    _forgetCertificate->setVisible(address && _options.pins &&
                                   _options.pins->pinFor(address->endpointKey()).has_value());
}

void NetworkCameraPage::_setProblem(const QString& text) {
    _problem->setText(text);
    _problem->setVisible(!text.isEmpty());
}

// A remembered address brings its user name back, and its password from the keyring.
QCoro::Task<> NetworkCameraPage::_recentChosen(QString remembered) {
    // The page may be destroyed while the secret is being read, so after the wait it is reached
    // through this pointer alone.
    QPointer<NetworkCameraPage> self(this);
    const auto parsed = parseNetworkCameraAddress(remembered);
    const auto* address = std::get_if<NetworkCameraAddress>(&parsed);
    if (!address)
        co_return;
    _user->setText(address->userName);
    // Cleared before the read, so the password of the address chosen earlier cannot stay beside
    // the new user name if nothing is found.
    _password->clear();
    if (_options.history) {
        _snapshotInterval->setValue(
            int(_options.history->snapshotInterval(remembered).value_or(500ms).count()));
        _transport->setCurrentIndex(_options.history->rtspOverUdp(remembered) ? 1 : 0);
    }
    // Secrets are written only for addresses with a user name, so without one there is nothing to
    // look up.
    if (!_options.secrets || address->userName.isEmpty())
        co_return;
    const std::optional<QString> secret = co_await _options.secrets->read(address->rememberedText());
    // The user may pick or type another address during the read; the late answer is then dropped
    // rather than put beside the wrong address.
    if (!self || self->_address->currentText() != remembered)
        co_return;
    if (secret)
        self->_password->setText(*secret);
}

// Runs for the button and for Enter in the address field. Everything up to the first wait happens
// in one go, so the fields are read in a consistent state; after each wait the page must be
// checked again.
QCoro::Task<> NetworkCameraPage::connectPressed() {
    QPointer<NetworkCameraPage> self(this);
    // Enter can arrive while an earlier run is still waiting; the flag keeps a second session from
    // being opened.
    if (_connecting)
        co_return;
    const auto parsed = parseNetworkCameraAddress(_address->currentText());
    if (const auto* problem = std::get_if<NetworkCameraAddressProblem>(&parsed)) {
        _setProblem(problem->text);
        co_return;
    }
    NetworkCameraAddress address = std::get<NetworkCameraAddress>(parsed);
    // The fields win over what the address itself carries.
    if (!_user->text().trimmed().isEmpty())
        address.userName = _user->text().trimmed();
    if (!_password->text().isEmpty())
        address.password = _password->text();
    // A password is only ever asked together with a user name.
    if (address.userName.isEmpty())
        address.password.clear();
    _setProblem({});
    // What the field shows from now on: never the password typed into it.
    _address->setEditText(address.rememberedText());
    // Writes the merged values back: a name or password that came inside the address now stands in
    // its own field, and a password without a user name disappears.
    _user->setText(address.userName);
    _password->setText(address.password);

    _connecting = true;
    _connect->setBusy(true);
    // Read before the waits below, so edits made meanwhile do not change this connection.
    const std::chrono::milliseconds snapshotInterval(_snapshotInterval->value());
    // The transport box keeps its index while hidden, so UDP counts only when the address is RTSP.
    const bool udp = address.protocol == NetworkCameraProtocol::rtsp && _transport->currentIndex() == 1;
    if (_options.history) {
        // All three entries use the remembered text as their key, the text the list offers and
        // _recentChosen looks up. They are stored before the session opens, whatever comes of it.
        _options.history->remember(address.rememberedText());
        _options.history->setSnapshotInterval(address.rememberedText(), snapshotInterval);
        _options.history->setRtspOverUdp(address.rememberedText(), udp);
    }
    if (_options.secrets && !address.userName.isEmpty()) {
        // A local share keeps the store alive until the operation ends, even if the page and its
        // options are gone by then.
        const std::shared_ptr<SecretStore> secrets = _options.secrets;
        // Connecting with an empty password deletes the stored one, so it does not return when the
        // address is picked again.
        if (address.password.isEmpty())
            co_await secrets->remove(address.rememberedText());
        else
            co_await secrets->write(address.rememberedText(), address.password);
    }
    if (!self)
        co_return;
    NetworkCameraChoice choice;
    choice.address = address;
    choice.snapshotInterval = snapshotInterval;
    choice.rtspOverUdp = udp;
    if (_options.resolve) {
        // Copied into the coroutine's frame, because the task may still use what the function
        // captured after the page's own copy is destroyed.
        const auto resolve = _options.resolve;
        choice = co_await resolve(std::move(choice));
        if (!self)
            co_return;
    }
    // Released before the push, so the form can be used again when the user comes back to it.
    _connecting = false;
    _connect->setBusy(false);
    PageNavigator* pages = PageNavigator::of(this);
    if (!pages || !_options.openSession)
        co_return;
    // The choice passed on is the resolver's answer where there is a resolver. Without a page
    // returned, the form simply stays.
    if (QWidget* session = _options.openSession(choice))
        pages->push(session, {.name = QStringLiteral("/connect")});
}

void NetworkCameraPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ChromeStyle::appBackground(_options.variant));
}

} // namespace ivro
