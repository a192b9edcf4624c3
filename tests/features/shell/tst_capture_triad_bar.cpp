// ctest-label: ui
#include "features/chrome/chrome_button.h"
#include "features/shell/capture_triad_bar.h"
#include "testlib/test_support.h"

#include <QWidget>
#include <QtTest>

#include <map>
#include <memory>

using namespace ivro;

namespace {

// Each name serves three ways: as the stem of the button's object name ("stop" finds
// "stopButton"), as the key in `BarFixture::runs`, and as a word in the tables below. The tests
// also press the buttons in this order.
const QStringList allButtons = {"gallery", "photo", "video", "takePhoto", "record", "pause", "stop"};

// Input flags of one table row, by name.
CaptureTriadBarInputs inputsFrom(const QStringList& flags) {
    // The map below points into this local object, so it may only be used before the return.
    CaptureTriadBarInputs in;
    const QHash<QString, bool*> fields = {
        {"active", &in.active},
        {"galleryOpen", &in.galleryOpen},
        {"canCapturePhoto", &in.canCapturePhoto},
        {"supportsVideoRecording", &in.supportsVideoRecording},
        {"supportsPauseRecording", &in.supportsPauseRecording},
        {"isRecording", &in.isRecording},
        {"isRecordingPaused", &in.isRecordingPaused},
        {"isBusy", &in.isBusy},
        {"isSavingVideo", &in.isSavingVideo},
        {"videoMenuOpen", &in.videoMenuOpen},
        {"photoMenuOpen", &in.photoMenuOpen},
    };
    // An unknown flag aborts the run; otherwise a misspelled word would leave its input unset and
    // the row would test another state than the one it names.
    for (const QString& flag : flags) {
        if (!fields.contains(flag))
            qFatal("unknown input %s", qPrintable(flag));
        *fields[flag] = true;
    }
    return in;
}

// Skipping empty parts turns "" into an empty list. A plain split would give one empty word, which
// `inputsFrom` rejects as an unknown flag.
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(' ', Qt::SkipEmptyParts);
}

// The window owns the bar and must be declared first, because the bar's initializer takes it as
// parent. The actions from `withActions` capture `this`, so a fixture has to stay in place while
// its bar can still run them.
struct BarFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CaptureTriadBar* bar = new CaptureTriadBar(window.get());
    std::map<QString, int> runs;

    explicit BarFixture(QSize size = {360, 760}) {
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
    // Every action given, each counting its own runs.
    CaptureTriadBarInputs withActions(CaptureTriadBarInputs in) {
        // Capturing the bare `name` pointer works because each caller passes a string literal,
        // which outlives the lambda. The first run of an action creates its entry at 0 before
        // adding one.
        auto counter = [this](const char* name) { return [this, name] { ++runs[name]; }; };
        in.onGallery = counter("gallery");
        in.onPhotoMenu = counter("photo");
        in.onTakePhoto = counter("takePhoto");
        in.onVideoMenu = counter("video");
        in.onRecord = counter("record");
        in.onPause = counter("pause");
        in.onStop = counter("stop");
        return in;
    }
    // Finds hidden buttons as well, so a null result means the button was never created, not that
    // its row is closed.
    ChromeButton* button(const QString& name) const {
        return bar->findChild<ChromeButton*>(name + QStringLiteral("Button"));
    }
    // `isVisibleTo` asks whether the button would show if the bar did, so the answer does not
    // depend on the window really being on screen.
    bool present(const QString& name) const {
        ChromeButton* b = button(name);
        return b && b->isVisibleTo(bar);
    }
    // The button must exist, as the pointer is not checked. A disabled one may be pressed too: the
    // tests rely on that click running no action.
    void press(const QString& name) {
        ChromeButton* b = button(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
};

} // namespace

class TestCaptureTriadBar : public QObject {
    Q_OBJECT
private slots:
    void buttonsFollowTheInputs_data();
    void buttonsFollowTheInputs();
    void missingActionDisablesItsButton();
    void tooltipsAndGlyphColours_data();
    void tooltipsAndGlyphColours();
    void barSizeFollowsRowsAndScale_data();
    void barSizeFollowsRowsAndScale();
    void pressMayReRenderTheBar();
};

// The expected columns separate three things: a button can be present yet disabled, and drawn
// selected whether or not it is enabled. Names in the enabled column must also be in the present
// column, since absent buttons are not pressed and would then miss their expected run.
void TestCaptureTriadBar::buttonsFollowTheInputs_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("selected");

    // Shown as: input flags | buttons present | enabled | drawn selected.
    auto row = [](const char* name, const char* flags, const char* present, const char* enabled,
                  const char* selected) {
        QTest::newRow(name) << words(flags) << words(present) << words(enabled) << words(selected);
    };
    row("nothing live", "", "gallery photo video", "gallery", "");
    // Without "active" the menu flags count for nothing: no row opens and neither main button is
    // drawn selected.
    row("photo menu flag without a live source", "photoMenuOpen videoMenuOpen canCapturePhoto",
        "gallery photo video", "gallery", "");
    row("gallery open over nothing", "active galleryOpen canCapturePhoto supportsVideoRecording",
        "gallery photo video", "gallery photo video", "gallery");
    row("live and idle", "active canCapturePhoto supportsVideoRecording supportsPauseRecording",
        "gallery photo video", "gallery photo video", "");
    row("photo row open", "active canCapturePhoto supportsVideoRecording photoMenuOpen",
        "gallery photo video takePhoto", "gallery photo video takePhoto", "photo");
    // Without "canCapturePhoto" the open row stays and takePhoto is still present, but both it and
    // the photo button are disabled.
    row("photo row, no frame yet", "active supportsVideoRecording photoMenuOpen",
        "gallery photo video takePhoto", "gallery video", "photo");
    row("video row open",
        "active canCapturePhoto supportsVideoRecording supportsPauseRecording videoMenuOpen",
        "gallery photo video record pause stop", "gallery photo video record", "video");
    // Only the video row is shown, so takePhoto is absent, yet both main buttons are drawn
    // selected because both flags are set.
    row("video row wins over photo row",
        "active canCapturePhoto supportsVideoRecording supportsPauseRecording videoMenuOpen photoMenuOpen",
        "gallery photo video record pause stop", "gallery photo video record", "photo video");
    row("recording",
        "active canCapturePhoto supportsVideoRecording supportsPauseRecording videoMenuOpen isRecording",
        "gallery photo video record pause stop", "pause stop", "video");
    // Pausing swaps the two controls: record is enabled again and pause is disabled, while stop
    // stays enabled in both states.
    row("recording paused",
        "active canCapturePhoto supportsVideoRecording supportsPauseRecording videoMenuOpen isRecording "
        "isRecordingPaused",
        "gallery photo video record pause stop", "record stop", "video");
    // Lack of pause support removes the pause button altogether instead of disabling it.
    row("recording without pause support",
        "active canCapturePhoto supportsVideoRecording videoMenuOpen isRecording",
        "gallery photo video record stop", "stop", "video");
    row("busy with the video row",
        "active canCapturePhoto supportsVideoRecording supportsPauseRecording "
        "videoMenuOpen isBusy",
        "gallery photo video record pause stop", "gallery", "video");
    row("busy with the photo row", "active canCapturePhoto supportsVideoRecording photoMenuOpen isBusy",
        "gallery photo video takePhoto", "gallery", "photo");
    // Busy overrides recording: even stop, which recording alone would enable, is disabled here.
    row("busy and recording",
        "active canCapturePhoto supportsVideoRecording videoMenuOpen isRecording isBusy",
        "gallery photo video record stop", "", "video");
    // Saving blocks only the gallery; busy, in the rows above, does the reverse and leaves only
    // the gallery enabled.
    row("saving keeps the gallery shut", "active canCapturePhoto supportsVideoRecording isSavingVideo",
        "gallery photo video", "photo video", "");
    // An open video row stays open without video support; its record button and the main video
    // button are just disabled.
    row("no video support", "active canCapturePhoto videoMenuOpen", "gallery photo video record stop",
        "gallery photo", "video");
}

void TestCaptureTriadBar::buttonsFollowTheInputs() {
    QFETCH(QStringList, flags);
    QFETCH(QStringList, present);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, selected);
    BarFixture f;
    f.bar->setInputs(f.withActions(inputsFrom(flags)));
    f.bar->show();

    // All seven buttons must exist for any input; "present" only decides whether they show. The
    // enabled and selected states are compared for shown buttons alone, as the table says nothing
    // about hidden ones.
    for (const QString& name : allButtons) {
        QVERIFY2(f.button(name), qPrintable(name));
        QCOMPARE(f.present(name), present.contains(name));
        if (!f.present(name))
            continue;
        QCOMPARE(f.button(name)->isEnabled(), enabled.contains(name));
        QCOMPARE(f.button(name)->isSelected(), selected.contains(name));
    }

    // Pressing every button once runs exactly the enabled buttons' own actions, once each.
    for (const QString& name : allButtons)
        if (f.present(name))
            f.press(name);
    // The counting actions never call `setInputs`, so each press met the same state as the first.
    // Buttons that were not pressed have no entry yet, and `operator[]` reads them as 0.
    for (const QString& name : allButtons)
        QVERIFY2(f.runs[name] == (enabled.contains(name) ? 1 : 0), qPrintable(name));
}

void TestCaptureTriadBar::missingActionDisablesItsButton() {
    BarFixture f;
    CaptureTriadBarInputs in = f.withActions(inputsFrom(words(
        "active canCapturePhoto supportsVideoRecording supportsPauseRecording isRecording videoMenuOpen")));
    // Recording would enable stop, so only the null action can turn it off here. The gallery is
    // disabled during a recording anyway, which is why its null action is checked again below in
    // an idle state.
    in.onStop = nullptr;
    in.onGallery = nullptr;
    f.bar->setInputs(in);
    f.bar->show();
    QVERIFY(!f.button("stop")->isEnabled());
    QVERIFY(f.button("pause")->isEnabled());
    f.press("stop");
    QCOMPARE(f.runs["stop"], 0);

    // Idle, without a gallery action: the gallery button is off although allowed.
    in = f.withActions(inputsFrom(words("active canCapturePhoto")));
    in.onGallery = nullptr;
    // The second call replaces the whole set of inputs, so the recording flags from the first half
    // no longer apply.
    f.bar->setInputs(in);
    QVERIFY(!f.button("gallery")->isEnabled());
    QVERIFY(f.button("photo")->isEnabled());
}

void TestCaptureTriadBar::tooltipsAndGlyphColours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<ChromeGlyph>("glyph");
    // `fromRgba` takes the alpha from the top byte, so the leading FF makes the colour fully
    // opaque.
    const QColor orange = QColor::fromRgba(0xFFFFB549);
    const QColor green = QColor::fromRgba(0xFF9BE198);
    QTest::newRow("gallery") << "gallery"
                             << "Gallery" << orange << ChromeGlyph::gallery;
    QTest::newRow("photo") << "photo"
                           << "Photo" << orange << ChromeGlyph::camera;
    QTest::newRow("video") << "video"
                           << "Video" << orange << ChromeGlyph::videoCamera;
    QTest::newRow("take photo") << "takePhoto"
                                << "Take photo" << orange << ChromeGlyph::camera;
    QTest::newRow("record") << "record"
                            << "Record" << QColor::fromRgba(0xFFFABBCB) << ChromeGlyph::record;
    QTest::newRow("pause") << "pause"
                           << "Pause" << green << ChromeGlyph::pause;
    QTest::newRow("stop") << "stop"
                          << "Stop" << green << ChromeGlyph::stop;
}

void TestCaptureTriadBar::tooltipsAndGlyphColours() {
    QFETCH(QString, name);
    QFETCH(QString, tooltip);
    QFETCH(QColor, color);
    QFETCH(ChromeGlyph, glyph);
    // No inputs are set, so tooltips, colours and glyphs have to be right from construction, also
    // for buttons whose row is not open.
    BarFixture f;
    ChromeButton* button = f.button(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), tooltip);
    QCOMPARE(button->color(), color);
    QCOMPARE(button->glyph(), glyph);
}

void TestCaptureTriadBar::barSizeFollowsRowsAndScale_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QSize>("size");
    // Main chip: three 56 squares, 12 apart, 6 margins = 204 x 68. Rows: 48
    // circles, 6 apart, 6 margins, then a 10 gap.
    QTest::newRow("main only") << QSize(360, 760) << "" << QSize(204, 68);
    // One 48 circle with 6 margins gives a row 60 high, so the bar is 68 + 10 + 60 = 138. The
    // width stays 204, set by the main chip.
    QTest::newRow("photo row") << QSize(360, 760) << "active photoMenuOpen" << QSize(204, 68 + 10 + 60);
    // Three circles take 3 * 48 + 2 * 6 + 2 * 6 = 168, still narrower than the main chip, so this
    // row does not widen the bar either.
    QTest::newRow("video row") << QSize(360, 760) << "active videoMenuOpen supportsPauseRecording"
                               << QSize(204, 138);
    // A window of twice the base 360 x 760 doubles each length: 204 x 68 becomes 408 x 136, and
    // 138 with a row becomes 276.
    QTest::newRow("main only, scale 2") << QSize(720, 1520) << "" << QSize(408, 136);
    QTest::newRow("video row, scale 2")
        << QSize(720, 1520) << "active videoMenuOpen supportsPauseRecording" << QSize(408, 276);
}

void TestCaptureTriadBar::barSizeFollowsRowsAndScale() {
    QFETCH(QSize, window);
    QFETCH(QString, flags);
    QFETCH(QSize, size);
    BarFixture f(window);
    f.bar->setInputs(f.withActions(inputsFrom(flags.split(' ', Qt::SkipEmptyParts))));
    f.bar->show();
    // Polled, because a layout may settle only once events run. Both values are needed: the
    // fixture's window has no layout to apply the hint, so the bar must take that size itself.
    QTRY_COMPARE(f.bar->sizeHint(), size);
    QTRY_COMPARE(f.bar->size(), size);
    // Rows are centred over the main chip.
    auto* row = f.bar->findChild<QWidget*>(flags.contains("video") ? "videoRow" : "photoRow");
    // With no row open this looks at the hidden photo row and skips the check. One pixel of slack
    // is needed because `QRect::center()` rounds down: a row 168 wide starting at x = 18 in a 204
    // bar has its centre at 101, against 204 / 2 = 102.
    if (row->isVisibleTo(f.bar))
        QVERIFY(qAbs(row->geometry().center().x() - f.bar->width() / 2) <= 1);
}

void TestCaptureTriadBar::pressMayReRenderTheBar() {
    // The shell re-renders the bar from inside a press (opening the gallery
    // closes the rows); the bar must survive it.
    BarFixture f;
    CaptureTriadBarInputs live =
        inputsFrom(words("active canCapturePhoto supportsVideoRecording photoMenuOpen"));
    int galleryRuns = 0;
    // This action replaces itself while it is still running: `setInputs` swaps in a new
    // `onGallery` before the press that called the old one has returned.
    live.onGallery = [&] {
        ++galleryRuns;
        CaptureTriadBarInputs open =
            inputsFrom(words("active galleryOpen canCapturePhoto supportsVideoRecording"));
        open.onGallery = [&] { ++galleryRuns; };
        f.bar->setInputs(open);
    };
    f.bar->setInputs(live);
    f.bar->show();
    f.press("gallery");
    QCOMPARE(galleryRuns, 1);
    // No events are processed after the press, so the new inputs must have taken effect within
    // `setInputs` itself.
    QVERIFY(f.button("gallery")->isSelected());
    QVERIFY(!f.present("takePhoto"));
    // The second press must reach the replacement action, which counts but does not set inputs
    // again.
    f.press("gallery");
    QCOMPARE(galleryRuns, 2);
}

QTEST_MAIN(TestCaptureTriadBar)
#include "tst_capture_triad_bar.moc"
