/*
 * Builds and refreshes the page a user sees while a camera is not yet live. The constructor lays
 * out one of two sets of widgets, a USB one or one shared by the Wi-Fi and network methods, and
 * leaves the other set's pointers null, so later code has to branch on the method. After that,
 * render rewrites the page from the source's current state, while button presses call back into
 * the source or the options. The password slot is a small state machine of its own, filled and
 * emptied by _syncPasswordSlot.
 */
#include "features/session/connect_instructions_page.h"

#include "core/camera/camera_source_capabilities.h"
#include "core/encrypted/encrypted_wifi_manual_copy.h"
#include "core/support/tasks.h"
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_back_button.h"
#include "features/chrome/chrome_chip.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/chrome/chrome_top_left_slot.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ivro {

namespace {

// A decorative picture drawn as large as fits its box (within a share of it).
class FittedPicture : public QWidget {
public:
    FittedPicture(const QString& path, double share, QWidget* parent)
        : QWidget(parent), _pixmap(path), _share(share) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Lets the layout squeeze the picture to almost nothing, so that in a small window it
        // gives way before the texts and buttons do.
        setMinimumSize(1, 1);
    }
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent*) override {
        // A picture that did not load has no size to scale, so its box just stays empty.
        if (_pixmap.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF box(width() * _share, height() * _share);
        // In a 300 by 300 widget with a share of 0.65 the box is 195 by 195; a 400 by 200 picture
        // then becomes 195 by 97.5, drawn at 52.5, 101.25 to sit in the middle.
        const QSizeF fitted = QSizeF(_pixmap.size()).scaled(box, Qt::KeepAspectRatio);
        painter.drawPixmap(
            QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
            _pixmap, _pixmap.rect());
    }

private:
    QPixmap _pixmap;
    double _share;
};

// The white progress ring of the Wi-Fi page; it turns only while shown.
class ConnectSpinner : public QWidget {
public:
    explicit ConnectSpinner(QWidget* parent) : QWidget(parent), _turn(new QVariantAnimation(this)) {
        setFixedSize(32, 32);
        setObjectName(QStringLiteral("connectSpinner"));
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setDuration(1000);
        // The loop has no end of its own; showEvent and hideEvent start and stop it, so a hidden
        // spinner asks for no repaints.
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void showEvent(QShowEvent*) override { _turn->start(); }
    void hideEvent(QHideEvent*) override { _turn->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Half of the 3 pixel pen falls outside the line it follows, so the ring is drawn in by
        // 1.5 to keep its edge from being cut off.
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // drawArc counts in sixteenths of a degree and runs counterclockwise, so the minus sign
        // makes the ring turn clockwise: at 90 degrees the start is -1440. The span of 270 degrees
        // leaves a quarter open, which makes the turning visible.
        const int start = -int(_turn->currentValue().toDouble() * 16);
        painter.drawArc(ring, start, 270 * 16);
    }

private:
    QVariantAnimation* _turn;
};

QLabel* whiteLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

QString productOf(AppVariant variant) {
    return variant == AppVariant::ivroScope ? QStringLiteral("Ivro-Scope") : QStringLiteral("Ivro-View");
}

} // namespace

ConnectInstructionsPage::ConnectInstructionsPage(ConnectInstructionsOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("instructionsPage"));
    // The network method takes the Wi-Fi branch too; render tells the two apart by their texts and
    // buttons.
    if (_options.method == ConnectionMethod::usb)
        _buildUsb();
    else
        _buildWifi();
    auto* back = new ChromeBackButton(_options.onBack);
    back->setToolTip(QStringLiteral("Back"));
    // Created after the page's other children, so it is stacked above them and stays clickable
    // where they overlap.
    _backSlot = new ChromeTopLeftSlot(back, this);
    // Needs the title, body and status labels, which both build methods create.
    _relayout();
}

void ConnectInstructionsPage::_buildUsb() {
    const QString product = productOf(_options.variant);
    auto* column = new QVBoxLayout(this);
    _title = whiteLabel(this, QStringLiteral("instructionTitle"));
    _title->setText(QStringLiteral("Connect with USB"));
    column->addWidget(_title);
    _picture = new FittedPicture(ChromeAssets::usbNoConnection(_options.variant), 0.65, this);
    // The only stretch in this column: the picture takes the height that the texts and controls
    // leave over.
    column->addWidget(_picture, 1);
    _body = whiteLabel(this, QStringLiteral("instructionBody"));
    _body->setText(QStringLiteral("Plug in your ") + product +
                   QStringLiteral(", then select it below to continue"));
    column->addWidget(_body);
    _statusLine = whiteLabel(this, QStringLiteral("statusLine"));
    column->addWidget(_statusLine);
    column->addWidget(_buildCameraSelector(), 0, Qt::AlignHCenter);
    // Starts without an action; render supplies one once a camera is chosen and the source is
    // idle.
    _connectButton = new ChromeActionButton(QStringLiteral("Connect"), {}, false, this);
    _connectButton->setObjectName(QStringLiteral("connectButton"));
    column->addWidget(_connectButton, 0, Qt::AlignHCenter);
}

QWidget* ConnectInstructionsPage::_buildCameraSelector() {
    auto* selector = new QWidget(this);
    selector->setObjectName(QStringLiteral("cameraSelector"));
    selector->setMaximumWidth(1024);
    auto* row = new QHBoxLayout(selector);
    row->setContentsMargins(0, 0, 0, 0);
    auto* field = new QVBoxLayout;
    auto* caption = whiteLabel(selector, QStringLiteral("cameraSelectorLabel"));
    caption->setText(QStringLiteral("Select camera"));
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->addWidget(caption);
    _cameraSelector = new QComboBox(selector);
    _cameraSelector->setObjectName(QStringLiteral("cameraCombo"));
    _cameraSelector->setAccessibleName(QStringLiteral("Select camera"));
    _cameraSelector->setPlaceholderText(QStringLiteral("Select camera"));
    // Long names are cut with an ellipsis instead of widening the field.
    _cameraSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _cameraSelector->setMinimumContentsLength(8);
    _cameraSelector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _cameraSelector->view()->setTextElideMode(Qt::ElideRight);
    _cameraSelector->setStyleSheet(QStringLiteral(
        "QComboBox { color: white; background: transparent; border: 1px solid white; border-radius: 4px;"
        " padding: 6px 12px; }"
        "QComboBox QAbstractItemView { color: white; background: #303030; selection-background-color: "
        "#505050; }"));
    field->addWidget(_cameraSelector);
    row->addLayout(field, 1);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so render
    // can move the selection without selecting a camera again.
    connect(_cameraSelector, &QComboBox::activated, this, [this](int index) {
        CameraChoice* choice = _options.source->cameraChoice();
        // The index comes from the list as last rendered, while the cameras are read from the
        // source now, so it is checked against the current count.
        if (!choice || index < 0 || index >= choice->cameras().size())
            return;
        // The selection is announced to the source's observers, and so renders this page.
        choice->selectCamera(choice->cameras().at(index));
    });
    _refreshButton = new ChromeSquareButton(ChromeGlyph::refresh, QStringLiteral("Refresh cameras"), {});
    _refreshButton->setObjectName(QStringLiteral("refreshCameras"));
    _refreshButton->setColor(ChromeStyle::accent());
    auto* chip = new ChromeChip(_refreshButton, selector);
    row->addWidget(chip, 0, Qt::AlignBottom);
    return selector;
}

void ConnectInstructionsPage::_buildWifi() {
    const QString product = productOf(_options.variant);
    auto* outer = new QVBoxLayout(this);
    _title = whiteLabel(this, QStringLiteral("instructionTitle"));
    _title->setText(QStringLiteral("Connect with Wi-Fi"));
    outer->addWidget(_title);

    // The normal content and the password scroll area share the outer column; render shows one and
    // hides the other.
    _normalContent = new QWidget(this);
    auto* column = new QVBoxLayout(_normalContent);
    column->setContentsMargins(0, 0, 0, 0);
    _picture = new FittedPicture(ChromeAssets::wifiNoConnection(_options.variant), 0.6, _normalContent);
    column->addWidget(_picture, 1);
    _body = whiteLabel(_normalContent, QStringLiteral("instructionBody"));
    _body->setText(
        _options.method == ConnectionMethod::network
            ? QStringLiteral("Connecting to the camera at its address. If it does not answer, go back "
                             "and check the address, the user name and the password.")
            : EncryptedWifiManualCopy::wifiConnectingHint(product));
    column->addWidget(_body);
    _statusLine = whiteLabel(_normalContent, QStringLiteral("statusLine"));
    column->addWidget(_statusLine);
    _spinner = new ConnectSpinner(_normalContent);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    // The button actions hold the page through a guarded pointer, so one that runs after the page
    // is gone does nothing.
    QPointer<ConnectInstructionsPage> self(this);
    _openWifiSettings = new ChromeActionButton(QStringLiteral("Open Wi-Fi settings"), [self] {
        if (self)
            spawn(self->_openWifiSettingsPressed(), "open Wi-Fi settings");
    });
    _openWifiSettings->setParent(_normalContent);
    _openWifiSettings->setObjectName(QStringLiteral("openWifiSettings"));
    column->addWidget(_openWifiSettings, 0, Qt::AlignHCenter);
    // A network camera whose certificate the checks refused: the user may trust
    // that one certificate at that address.
    _trustCertificate = new ChromeActionButton(QStringLiteral("Trust this certificate"), [self] {
        CertificateTrust* trust = self ? self->_options.source->certificateTrust() : nullptr;
        if (trust)
            spawn(trust->trustCertificate(), "trust certificate");
    });
    _trustCertificate->setParent(_normalContent);
    _trustCertificate->setObjectName(QStringLiteral("trustCertificate"));
    // Hidden until render finds that the source reports a refused certificate.
    _trustCertificate->hide();
    column->addWidget(_trustCertificate, 0, Qt::AlignHCenter);
    column->addStretch(0);
    outer->addWidget(_normalContent, 1);

    _passwordScroll = new QScrollArea(this);
    _passwordScroll->setObjectName(QStringLiteral("passwordScroll"));
    _passwordScroll->setFrameShape(QFrame::NoFrame);
    // The slot follows the width of the view, and a panel taller than the page can be scrolled.
    _passwordScroll->setWidgetResizable(true);
    _passwordScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    _passwordSlot = new QWidget;
    _passwordSlot->setObjectName(QStringLiteral("passwordSlot"));
    auto* slotColumn = new QVBoxLayout(_passwordSlot);
    slotColumn->setContentsMargins(0, 12, 0, 24);
    _passwordScroll->setWidget(_passwordSlot);
    _passwordScroll->hide();
    outer->addWidget(_passwordScroll, 1);
}

// Empty when the source has no password setup or has not probed the scope yet; either way the slot
// keeps its waiting text.
std::optional<EncryptedWifiSettings> ConnectInstructionsPage::_passwordSettings() const {
    WifiPasswordSetup* setup = _options.source->passwordSetup();
    if (!setup || !setup->lastProbeResult())
        return std::nullopt;
    return setup->lastProbeResult()->settings;
}

// Returns the password panel if the settings are known and the builder yields one, and the waiting
// label otherwise. The result is told apart by _passwordPanelBuilt, which the caller has to clear
// beforehand. The returned widget has no place in a layout yet; _syncPasswordSlot gives it one.
QWidget* ConnectInstructionsPage::_buildPasswordSetupPanel() {
    const std::optional<EncryptedWifiSettings> settings = _passwordSettings();
    if (settings && _options.passwordPanel) {
        std::shared_ptr<CameraSource> source = _options.source;
        PasswordPanelRequest request;
        request.settings = *settings;
        // The closure's captures are not part of the coroutine's own frame, so `source` is read
        // only before the co_await. Code that needs it afterwards must first copy it into a local
        // variable.
        request.apply = [source](QString password) -> QCoro::Task<EncryptedWifiPasswordApplyResult> {
            if (WifiPasswordSetup* setup = source->passwordSetup()) {
                QCoro::Task<EncryptedWifiPasswordApplyResult> applying = setup->applyWifiPassword(password);
                co_return co_await std::move(applying);
            }
            co_return EncryptedWifiPasswordApplyResult::failed(
                QStringLiteral("No Encrypted / Scope Wi-Fi source"));
        };
        request.onRejoined = _options.onRejoined;
        // A builder may return null; the code then falls through to the waiting label.
        if (QWidget* panel = _options.passwordPanel(request)) {
            _passwordPanelBuilt = true;
            panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            panel->setMaximumWidth(qRound(560 * ChromeStyle::scaleOf(this)));
            return panel;
        }
    }
    auto* waiting = new QLabel(QStringLiteral("Waiting for Wi-Fi settings…"));
    waiting->setObjectName(QStringLiteral("waitingForWifiSettings"));
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setWordWrap(true);
    const int margin = qRound(24 * ChromeStyle::scaleOf(this));
    waiting->setContentsMargins(margin, margin, margin, margin);
    waiting->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); background: transparent;"));
    return waiting;
}

// Takes everything but its two arguments from the source and the options, so it can be called
// after any change, in any state. The USB part returns early because the widgets used further down
// do not exist on that page.
void ConnectInstructionsPage::render(bool showsBack, bool passwordFlow) {
    const std::shared_ptr<CameraSource>& source = _options.source;
    _backSlot->setVisible(showsBack);
    _statusLine->setText(source->statusMessage());

    if (_options.method == ConnectionMethod::usb) {
        CameraChoice* usb = source->cameraChoice();
        const bool busy = source->isBusy();
        const QList<UsbCameraDescription> cameras = usb ? usb->cameras() : QList<UsbCameraDescription>{};
        const std::optional<UsbCameraDescription> chosen = usb ? usb->selectedCamera() : std::nullopt;
        QStringList names;
        for (const UsbCameraDescription& camera : cameras)
            names << usbCameraDisplayName(camera.name);
        // The names on show are compared with the new ones so that an unchanged list is not torn
        // down at every change of the source. Two cameras with the same name give two equal
        // entries, which is fine because the selection goes by position and not by text.
        QStringList shown;
        for (int i = 0; i < _cameraSelector->count(); ++i)
            shown << _cameraSelector->itemText(i);
        {
            // Rewriting the list is not a choice by the user, so the box stays silent meanwhile.
            const QSignalBlocker block(_cameraSelector);
            if (names != shown) {
                _cameraSelector->clear();
                _cameraSelector->addItems(names);
            }
            // With no chosen camera, or one that has left the list, the index is -1 and the
            // placeholder text shows.
            _cameraSelector->setCurrentIndex(chosen ? int(cameras.indexOf(*chosen)) : -1);
        }
        _cameraSelector->setEnabled(!busy);
        QPointer<ConnectInstructionsPage> self(this);
        // While the source is busy or offers no camera choice, the button gets an empty action.
        // Otherwise the action asks the source for its camera choice again when pressed instead of
        // keeping the pointer read here.
        _refreshButton->setAction(busy || !usb ? ChromeAction{} : ChromeAction([self] {
            if (CameraChoice* choice = self ? self->_options.source->cameraChoice() : nullptr)
                spawn(choice->refreshCameras(), "refresh cameras");
        }));
        _connectButton->setBusy(busy);
        // An idle source is not enough: without a chosen camera there is nothing to connect to.
        _connectButton->setAction(busy || !chosen ? ChromeAction{} : ChromeAction(_options.onConnect));
        return;
    }

    // Kept because _relayout also runs on a resize, when no argument tells it which content is
    // showing.
    _passwordFlow = passwordFlow;
    const bool network = _options.method == ConnectionMethod::network;
    _title->setText(passwordFlow ? QString()
                    : network    ? QStringLiteral("Network camera")
                                 : QStringLiteral("Connect with Wi-Fi"));
    _normalContent->setVisible(!passwordFlow);
    _passwordScroll->setVisible(passwordFlow);
    _syncPasswordSlot(passwordFlow);
    const CertificateTrust* trust = source->certificateTrust();
    const std::optional<UntrustedCertificate> refused = trust ? trust->untrustedCertificate() : std::nullopt;
    // The offer to trust goes away once the picture is live, even if the source still reports the
    // certificate.
    _trustCertificate->setVisible(refused.has_value() && !source->isLive());
    // Replaces the status text set at the top of this method: the fingerprint is added below the
    // message, so the user can compare it before trusting the certificate.
    if (refused)
        _statusLine->setText(source->statusMessage() + QStringLiteral("\nSHA-256 ") +
                             refused->fingerprintText());
    // With the wifi method this stays hidden whatever the source suggests.
    _openWifiSettings->setVisible(_options.method != ConnectionMethod::wifi &&
                                  source->suggestOpenWifiSettings());
    // Needed after a switch of content because the bottom margin depends on the password flow.
    _relayout();
}

// Moves the slot between three states: empty, waiting text and panel. In a typical flow, the first
// render finds no probe result and puts up the waiting text, a later one finds the settings and
// swaps in the panel, and further ones return early so that typed input survives. When the flow
// ends, the slot is emptied.
void ConnectInstructionsPage::_syncPasswordSlot(bool passwordFlow) {
    // The USB page has no slot, yet endPasswordFlow may be called on it as well.
    if (!_passwordSlot)
        return;
    const bool filled = _passwordPanelBuilt || _passwordSlotWaiting;
    if (passwordFlow) {
        // The panel stays for the whole flow; the waiting text only until the
        // scope's settings are known.
        if (_passwordPanelBuilt || (_passwordSlotWaiting && !(_options.passwordPanel && _passwordSettings())))
            return;
    } else if (!filled) {
        return;
    }
    // A flow that ended takes its panel along, and with it the new password.
    auto* slotColumn = static_cast<QVBoxLayout*>(_passwordSlot->layout());
    // takeAt hands over the layout item but not its widget, so both are released here. The widget
    // is hidden at once and deleted later, since this can run from a callback of the very panel
    // being removed.
    while (QLayoutItem* item = slotColumn->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    _passwordPanelBuilt = false;
    _passwordSlotWaiting = false;
    if (!passwordFlow)
        return;
    QWidget* content = _buildPasswordSetupPanel();
    // Exactly one of the two flags is set after a fill, and both are clear when the slot is empty.
    _passwordSlotWaiting = !_passwordPanelBuilt;
    if (!_passwordPanelBuilt) {
        slotColumn->addWidget(content);
        return;
    }
    // Centred at up to its maximum width (the weights give the panel the room
    // first), at its own height with the rest of the page empty below.
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addStretch(1);
    // At scale 1 the panel is at most 560 wide: a row of 1000 gives it 560 and leaves 220 on each
    // side, while a row of 400 gives it nearly all of the width.
    rowLayout->addWidget(content, 1000);
    rowLayout->addStretch(1);
    slotColumn->addWidget(row);
    slotColumn->addStretch(1);
}

QCoro::Task<> ConnectInstructionsPage::_openWifiSettingsPressed() {
    QPointer<ConnectInstructionsPage> self(this);
    // Copied out of the options because the page may be gone when the wait ends, and the hint is
    // read after that.
    std::shared_ptr<WifiSettingsOpener> opener = _options.wifiSettings;
    const bool opened = co_await opener->openWifiSettings();
    if (!opened && self)
        showChromeSnackBar(self, opener->failedHint());
}

void ConnectInstructionsPage::resizeEvent(QResizeEvent*) {
    _relayout();
}

// Recomputes every margin and font from the current scale, so it must run after each resize. At
// scale 1.5 the USB page gets 36 at the top and sides and 138 at the bottom; the password flow
// drops the bottom margin so that its scroll area reaches the edge.
void ConnectInstructionsPage::_relayout() {
    const double s = ChromeStyle::scaleOf(this);
    const bool usb = _options.method == ConnectionMethod::usb;
    const bool passwordFlow = !usb && _passwordFlow;
    auto* outer = static_cast<QVBoxLayout*>(layout());
    const int side = usb ? qRound(24 * s) : 0;
    outer->setContentsMargins(side, qRound(24 * s), side, passwordFlow ? 0 : qRound(92 * s));
    outer->setSpacing(qRound(8 * s));
    _title->setFixedHeight(qRound(72 * s));
    // Equal margins on both sides keep the title centred on the page and clear of the back control
    // at the left.
    _title->setContentsMargins(qRound(84 * s), 0, qRound(84 * s), 0);
    _title->setFont(ChromeStyle::text(32 * s, 600));
    _body->setFont(ChromeStyle::text(ChromeStyle::connectInstructionFontSizeOf(this), 600));
    _statusLine->setFont(ChromeStyle::text(13 * s));
    // Each branch touches widgets that only its own build method created; on the other page those
    // pointers are null.
    if (!usb) {
        _passwordSlot->layout()->setContentsMargins(qRound(16 * s), qRound(12 * s), qRound(16 * s),
                                                    qRound(24 * s));
        _body->setContentsMargins(qRound(24 * s), qRound(28 * s), qRound(24 * s), qRound(16 * s));
        _normalContent->layout()->setSpacing(qRound(16 * s));
    } else {
        _cameraSelector->setFont(ChromeStyle::text(16 * s));
    }
}

} // namespace ivro
