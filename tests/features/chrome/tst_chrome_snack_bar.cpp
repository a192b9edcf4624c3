// ctest-label: ui
#include "features/chrome/chrome_snack_bar.h"
#include "features/shell/capture_triad_bar.h"
#include "features/shell/video_saving_overlay.h"
#include "testlib/test_support.h"

#include <QWidget>
#include <QtTest>

#include <memory>

using namespace ivro;
using namespace std::chrono_literals;

namespace {

// A window whose content is one page, replaced the way a page stack does.
struct Fixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* page = nullptr;

    Fixture() {
        window->resize(360, 760);
        replacePage();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
    QWidget* replacePage() {
        delete page;
        page = new QWidget(window.get());
        page->setGeometry(window->rect());
        page->show();
        return page;
    }
    // Every message host shown in the window.
    QList<ChromeSnackBar*> visibleHosts() const {
        QList<ChromeSnackBar*> shown;
        for (auto* host : window->findChildren<ChromeSnackBar*>())
            if (host->isVisible())
                shown.append(host);
        return shown;
    }
    bool onTop(QWidget* widget) const {
        QWidget* last = nullptr;
        for (QObject* child : window->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
                last = w;
        return last == widget;
    }
};

} // namespace

class TestChromeSnackBar : public QObject {
    Q_OBJECT
private slots:
    void aNewMessageReplacesTheShownOneAtOnce();
    void messageDisappearsAfterItsDuration();
    void messageSurvivesAPageBeingReplaced();
    void messageFloatsAboveTheCaptureBar();
    void withoutAWindowNothingHappens();
};

void TestChromeSnackBar::aNewMessageReplacesTheShownOneAtOnce() {
    Fixture f;
    auto* deep = new QWidget(f.page);
    showChromeSnackBar(deep, QStringLiteral("Photo saved"), 200ms);
    showChromeSnackBar(f.page, QStringLiteral("Video saved"));
    const auto hosts = f.visibleHosts();
    QCOMPARE(hosts.size(), 1);
    QCOMPARE(hosts.first()->message(), QStringLiteral("Video saved"));
    QCOMPARE(f.window->findChildren<ChromeSnackBar*>().size(), 1);
    // The first message's time must not cut the second one short.
    test::spinFor(400ms);
    QCOMPARE(f.visibleHosts().size(), 1);
    QCOMPARE(ChromeSnackBar::of(f.page)->message(), QStringLiteral("Video saved"));
}

void TestChromeSnackBar::messageDisappearsAfterItsDuration() {
    Fixture f;
    showChromeSnackBar(f.page, QStringLiteral("Drag on the screen to cover a region."), 300ms);
    ChromeSnackBar* host = ChromeSnackBar::of(f.page, false);
    QVERIFY(host);
    test::spinFor(150ms);
    QVERIFY(host->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!host->isVisible(), 2000);
    QVERIFY(host->message().isEmpty());
}

void TestChromeSnackBar::messageSurvivesAPageBeingReplaced() {
    Fixture f;
    showChromeSnackBar(f.page, QStringLiteral("Deleted"));
    QWidget* replaced = f.replacePage();
    // Pages and overlays added later do not cover the message.
    auto* overlay = new VideoSavingOverlay(f.window.get());
    overlay->show();
    QTRY_VERIFY(f.onTop(ChromeSnackBar::of(replaced)));
    const auto hosts = f.visibleHosts();
    QCOMPARE(hosts.size(), 1);
    QCOMPARE(hosts.first()->message(), QStringLiteral("Deleted"));
    // Still the window's one host, reached from the new page too.
    QCOMPARE(ChromeSnackBar::of(replaced), hosts.first());
}

void TestChromeSnackBar::messageFloatsAboveTheCaptureBar() {
    Fixture f;
    showChromeSnackBar(f.page, QStringLiteral("Photo saved"));
    ChromeSnackBar* host = ChromeSnackBar::of(f.page);
    // Without a bar: centred near the bottom, inside the window.
    QVERIFY(host->geometry().bottom() <= 760 - 24);
    QVERIFY(host->geometry().bottom() > 760 - 92);
    QVERIFY(qAbs(host->geometry().center().x() - 180) <= 1);
    QVERIFY(host->testAttribute(Qt::WA_TransparentForMouseEvents));

    // With the shell's bar at the bottom, the message keeps clear of it, also
    // when a row opens while the message shows.
    auto* bar = new CaptureTriadBar(f.page);
    auto placeBar = [&] { bar->move((360 - bar->width()) / 2, 760 - 24 - bar->height()); };
    bar->show();
    placeBar();
    showChromeSnackBar(f.page, QStringLiteral("Video saved"));
    QVERIFY(host->geometry().bottom() < bar->geometry().top());
    CaptureTriadBarInputs videoRow;
    videoRow.active = true;
    videoRow.videoMenuOpen = true;
    bar->setInputs(videoRow);
    QTRY_VERIFY(bar->height() > 100);
    placeBar();
    QTRY_VERIFY(host->geometry().bottom() < bar->geometry().top());

    // A long message wraps inside the window instead of leaving it.
    showChromeSnackBar(f.page, QString(400, QLatin1Char('x')).replace(QRegularExpression("(x{20})"), "\\1 "));
    QVERIFY(host->geometry().left() >= 0 && host->geometry().right() < 360);
    QVERIFY(host->height() > 60);
}

void TestChromeSnackBar::withoutAWindowNothingHappens() {
    // No context and no active window: nothing to show on, and no crash.
    showChromeSnackBar(nullptr, QStringLiteral("Nobody sees this"));
    QCOMPARE(ChromeSnackBar::of(nullptr), nullptr);
}

QTEST_MAIN(TestChromeSnackBar)
#include "tst_chrome_snack_bar.moc"
