/*
 * Checks the window geometry functions of the layout code as plain arithmetic, with no window or
 * event loop. Each test slot reads rows from its matching _data slot, passes the inputs to one
 * function and compares the result with the expected columns. The scroll tests build on each
 * other: the maximum that the resize rows pin down is also what the auto-scroll test computes and
 * passes on. The tests share no state, so they can run in any order.
 */
#include "layout/layout.h"

#include <QTest>

using namespace corvane;

// Qt Test pairs a slot with the data slot of the same name plus _data, so the two must be renamed
// together.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void resize_data();
    void resize();
    void limitScroll_data();
    void limitScroll();
    void autoScroll_data();
    void autoScroll();
    void responseFit_data();
    void responseFit();
    void keepOnScreen_data();
    void keepOnScreen();
    void centred_data();
    void centred();
};

void TestLayout::resize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expectWidth");
    QTest::addColumn<int>("expectHeight");
    QTest::addColumn<int>("viewport");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("privacy");
    QTest::addColumn<int>("finish");
    QTest::addColumn<int>("marker");

    // In every row the viewport is the resulting height less 2060, and the maximum is (6500 -
    // viewport) * 1.1. Here 6180 - 2060 = 4120 and 2380 * 1.1 = 2618. The three tops keep fixed
    // distances from the bottom: 1340, 845 and 1325.
    QTest::addRow("small screen 6180") << 7320 << 6180 << 7320 << 6180 << 4120 << true << 2618 << 4840 << 5335 << 4855;
    // A viewport taller than 6500 gives a negative maximum: (6500 - 6520) * 1.1 = -22. It is kept
    // as it is, with the bar hidden, and limitScroll covers a position meeting such a range.
    QTest::addRow("large screen 8580") << 7320 << 8580 << 7320 << 8580 << 6520 << false << -22 << 7240 << 7735 << 7255;
    // Height stops at 3400, and everything below is derived from that limit, not from the 2000
    // asked for: the viewport is 3400 - 2060 = 1340.
    QTest::addRow("dragged to 2000") << 7320 << 2000 << 7320 << 3400 << 1340 << true << 5676 << 2060 << 2555 << 2075;
    QTest::addRow("narrowed to 5000") << 5000 << 6180 << 7320 << 6180 << 4120 << true << 2618 << 4840 << 5335 << 4855;
    QTest::addRow("widened moves nothing") << 12000 << 6180 << 12000 << 6180 << 4120 << true << 2618 << 4840 << 5335 << 4855;
    // (6500 - 4415) * 1.1 = 2293.5 goes to the even 2294; (6500 - 4425) * 1.1 = 2282.5 to 2282
    QTest::addRow("half up to even") << 7320 << 6475 << 7320 << 6475 << 4415 << true << 2294 << 5135 << 5630 << 5150;
    QTest::addRow("half down to even") << 7320 << 6485 << 7320 << 6485 << 4425 << true << 2282 << 5145 << 5640 << 5160;
    // The boundary case: a viewport of exactly 6500 leaves nothing to scroll, so the bar is
    // already hidden at a maximum of 0.
    QTest::addRow("content just fits") << 7320 << 8560 << 7320 << 8560 << 6500 << false << 0 << 7220 << 7715 << 7235;
}

void TestLayout::resize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const RegisterLayout l = registerLayout(width, height);
    QTEST(l.windowWidth, "expectWidth");
    QTEST(l.windowHeight, "expectHeight");
    QTEST(l.viewportHeight, "viewport");
    QTEST(l.scrollBarVisible, "bar");
    QTEST(l.scrollMaximum, "maximum");
    QTEST(l.privacyTop, "privacy");
    QTEST(l.finishTop, "finish");
    QTEST(l.debugLabelTop, "marker");
}

void TestLayout::limitScroll_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("expected");
    QTest::addRow("inside") << 1200 << 2618 << 1200;
    QTest::addRow("beyond a smaller range") << 2618 << 1000 << 1000;
    // The lower limit of 0 wins over the maximum. Capping at the maximum alone would return -22
    // here.
    QTest::addRow("backward range brings the panel home") << 2618 << -22 << 0;
    QTest::addRow("zero in a backward range") << 0 << -22 << 0;
}

void TestLayout::limitScroll()
{
    QFETCH(int, position);
    QFETCH(int, maximum);
    QTEST(limitScrollPosition(position, maximum), "expected");
}

void TestLayout::autoScroll_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<int>("panelTop");
    QTest::addColumn<int>("expected");
    // Panel tops are zero or negative because the panel moves up as it scrolls, while the expected
    // positions are positive. An expected -1 means leave the scroll position alone, which differs
    // from 0, a real move to the top.
    const int os = int(FocusTarget::OsList), model = int(FocusTarget::ModelList),
              plc = int(FocusTarget::ControllerList), app = int(FocusTarget::AppText),
              text = int(FocusTarget::TextField);
    QTest::addRow("os list scrolls down to 700") << os << 5000 << 0 << 700;
    QTest::addRow("model list already there") << model << 5000 << -700 << -1;
    QTest::addRow("controller list to 1200") << plc << 5000 << -700 << 1200;
    QTest::addRow("app text to 2200") << app << 5000 << -1200 << 2200;
    // The panel is already at -2200, past the 700 this list asks for, so nothing moves. Only the
    // text field rows go back up.
    QTest::addRow("lists never scroll back up") << os << 5000 << -2200 << -1;
    QTest::addRow("text field scrolls back to the top") << text << 5000 << -1200 << 0;
    QTest::addRow("text field at the top stays") << text << 5000 << 0 << -1;
    // At 6045 the range is still positive, (6500 - 3985) * 1.1 = 2766.5, so 2200 would be
    // reachable. It is the window height that rules the move out.
    QTest::addRow("tall window never scrolls") << app << 6045 << 0 << -1;
    QTest::addRow("tall window text field") << text << 6045 << -1200 << -1;
}

void TestLayout::autoScroll()
{
    QFETCH(int, target);
    QFETCH(int, windowHeight);
    QFETCH(int, panelTop);
    // The maximum comes from the real layout, so a change to the resize arithmetic can also shift
    // these results.
    const int maximum = registerLayout(7320, windowHeight).scrollMaximum;
    QTEST(autoScrollPosition(FocusTarget(target), windowHeight, panelTop, maximum), "expected");
}

void TestLayout::responseFit_data()
{
    QTest::addColumn<int>("labelWidth");
    QTest::addColumn<int>("labelHeight");
    QTest::addColumn<bool>("vbar");
    QTest::addColumn<int>("vmax");
    QTest::addColumn<bool>("hbar");
    QTest::addColumn<int>("hmax");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("closeTop");
    QTest::addColumn<int>("copyLeft");
    QTest::addRow("one short line") << 900 << 195 << false << -1 << false << -1 << 6135 << 3390 << 2400 << 4680;
    // A maximum of -1 goes with a hidden bar. The vertical bar adds 360 to the window width and to
    // the copy button's left edge. The maximum fits (7800 - 2175) * 1.5 = 8437.5, rounded to 8438.
    QTest::addRow("forty lines") << 900 << 7800 << true << 8438 << false << -1 << 6495 << 3390 << 2400 << 5040;
    // The horizontal bar adds 345 to the window height but 360 to the close button's top. The
    // maximum fits (9000 - 5775) * 1.25 = 4031.25, rounded to 4031.
    QTest::addRow("one wide line") << 9000 << 195 << false << -1 << true << 4031 << 6135 << 3735 << 2760 << 4680;
    // The same formulas hold with both bars showing: 825 * 1.5 gives 1238 and 225 * 1.25 gives
    // 281, so neither bar shortens the other's range.
    QTest::addRow("both") << 6000 << 3000 << true << 1238 << true << 281 << 6495 << 3735 << 2760 << 5040;
    // The bar is shown yet its maximum is -1, so callers can't take -1 to mean that the bar is
    // hidden. The formula above would give about 35738.
    QTest::addRow("too tall for the bar") << 900 << 26000 << true << -1 << false << -1 << 6495 << 3390 << 2400 << 5040;
}

void TestLayout::responseFit()
{
    QFETCH(int, labelWidth);
    QFETCH(int, labelHeight);
    const ResponseFit f = fitResponse(labelWidth, labelHeight);
    QTEST(f.verticalBar, "vbar");
    QTEST(f.verticalMaximum, "vmax");
    QTEST(f.horizontalBar, "hbar");
    QTEST(f.horizontalMaximum, "hmax");
    QTEST(f.windowWidth, "width");
    QTEST(f.windowHeight, "height");
    QTEST(f.closeTop, "closeTop");
    QTEST(f.copyLeft, "copyLeft");
}

void TestLayout::keepOnScreen_data()
{
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QRect>("available");
    // -1 marks a window of fixed height, which may be moved but not shrunk. Any other value here
    // is the least height it may shrink to.
    QTest::addColumn<int>("minimumHeight");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1024, 768);
    QTest::addRow("inside stays") << QRect(268, 98, 488, 572) << screen << -1 << QRect(268, 98, 488, 572);
    QTest::addRow("below the bottom moves up") << QRect(100, 600, 300, 200) << screen << -1 << QRect(100, 568, 300, 200);
    QTest::addRow("past the right moves left") << QRect(900, 10, 300, 200) << screen << -1 << QRect(724, 10, 300, 200);
    QTest::addRow("above a top panel moves down") << QRect(100, 0, 300, 200) << QRect(0, 32, 1024, 736) << -1
                                                  << QRect(100, 32, 300, 200);
    // Twice the scale on 1024x768: a 412-pixel window on a 384-pixel screen.
    QTest::addRow("too tall, fixed: the title bar wins") << QRect(0, -14, 488, 412) << QRect(0, 0, 512, 384) << -1
                                                         << QRect(0, 0, 488, 412);
    QTest::addRow("too tall, shrinks to the screen") << QRect(12, -14, 488, 412) << QRect(0, 0, 512, 384) << 227
                                                     << QRect(12, 0, 488, 384);
    // The minimum beats the screen: the height stops at 227 although only 200 is available, and
    // the top stays at 0 so the overflow is at the bottom.
    QTest::addRow("never below its minimum") << QRect(0, -50, 488, 412) << QRect(0, 0, 512, 200) << 227
                                             << QRect(0, 0, 488, 227);
    QTest::addRow("too wide: the left edge wins") << QRect(-40, 10, 600, 200) << QRect(0, 0, 512, 384) << -1
                                                  << QRect(0, 10, 600, 200);
    // The available area need not start at 0, so limits must be taken from its own edges: the left
    // edge moves from 900 to 1024.
    QTest::addRow("second screen to the right") << QRect(900, 100, 300, 200) << QRect(1024, 0, 800, 600) << -1
                                                << QRect(1024, 100, 300, 200);
}

void TestLayout::keepOnScreen()
{
    QFETCH(QRect, outer);
    QFETCH(QRect, available);
    QFETCH(int, minimumHeight);
    // The qualifier is needed because the slot of the same name hides the free function inside
    // this class.
    QTEST(corvane::keepOnScreen(outer, available, minimumHeight), "expected");
}

void TestLayout::centred_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QPointF>("expected");

    // Each coordinate is the area's origin plus half the spare room: (15360 - 7320) / 2 = 4020 and
    // (11520 - 8580) / 2 = 1470.
    QTest::addRow("main window on a 1024x768 screen")
        << QRectF(0, 0, 15360, 11520) << QSizeF(7320, 8580) << QPointF(4020, 1470);
    // Negative spare room is not clamped: (7200 - 8580) / 2 = -690. Bringing a window back on
    // screen is what keepOnScreen covers.
    QTest::addRow("taller than the screen goes above its top")
        << QRectF(0, 0, 15360, 7200) << QSizeF(7320, 8580) << QPointF(4020, -690);
    // Over the main window's outer frame, wherever it stands; halves are kept.
    QTest::addRow("privacy window over the main window")
        << QRectF(3000, 1005, 7320, 8580) << QSizeF(5430, 2295) << QPointF(3945, 4147.5);
    QTest::addRow("wider than the main window") << QRectF(3000, 1000, 7320, 3400) << QSizeF(7321, 3400)
                                                << QPointF(2999.5, 1000);
}

void TestLayout::centred()
{
    QFETCH(QRectF, area);
    QFETCH(QSizeF, size);
    QFETCH(QPointF, expected);
    QCOMPARE(centredTwips(area, size), expected);
}

// No application object is created, which is enough while the tests use only value types and free
// functions. A test that opens a widget would need QTEST_MAIN.
QTEST_APPLESS_MAIN(TestLayout)
#include "tst_layout.moc"
