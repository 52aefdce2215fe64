// The main window on desktops other than the one it was drawn on: composed input, the wheel,
// dark colour schemes, screen readers, and window managers with other frames.
#include "uifixture.h"

#include "layout/twips.h"
#include "ui/frmAbout.h"
#include "ui/frmProgress.h"
#include "ui/frmResponse.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a widget's text is drawn on: its own field or button face, else the nearest ancestor
// that paints a background.
QColor backgroundBehind(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget))
        return widget->palette().color(QPalette::Base);
    if (qobject_cast<const QPushButton *>(widget) || qobject_cast<const QComboBox *>(widget))
        return widget->palette().color(QPalette::Button);
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(w->backgroundRole());
    }
    return Qt::white;
}

QColor textColour(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget))
        return widget->palette().color(QPalette::Text);
    if (qobject_cast<const QPushButton *>(widget) || qobject_cast<const QComboBox *>(widget))
        return widget->palette().color(QPalette::ButtonText);
    return widget->palette().color(widget->foregroundRole());
}

// Every visible text of a window and what it is drawn on, as "name: ratio" for the failures.
QStringList poorContrast(const QWidget *window)
{
    QStringList poor;
    QList<const QWidget *> widgets{window};
    for (const QWidget *w : window->findChildren<QWidget *>())
        widgets.append(w);
    for (const QWidget *w : widgets) {
        if (!w->isVisibleTo(window) && w != window)
            continue;
        const auto *label = qobject_cast<const QLabel *>(w);
        if (label && label->text().isEmpty())
            continue; // a picture, not a text
        const bool hasText = label || qobject_cast<const QLineEdit *>(w)
                             || qobject_cast<const QPushButton *>(w) || qobject_cast<const QComboBox *>(w)
                             || qobject_cast<const QGroupBox *>(w);
        if (!hasText)
            continue;
        const double ratio = contrast(textColour(w), backgroundBehind(w));
        if (ratio < 4.5)
            poor << QStringLiteral("%1: %2").arg(w->objectName()).arg(ratio, 0, 'f', 2);
    }
    if (const auto *app = window->findChild<QPlainTextEdit *>()) {
        const QPalette p = app->viewport()->palette();
        const double ratio = contrast(p.color(QPalette::Text), p.color(QPalette::Base));
        if (ratio < 4.5)
            poor << QStringLiteral("%1: %2").arg(app->objectName()).arg(ratio, 0, 'f', 2);
    }
    return poor;
}

void sendWheel(QWidget *target, int notches)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As from the mouse: only such wheel events travel on to the parents a widget ignores them for
    // (sendEvent would mark it synthesized).
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

void commit(QWidget *target, const QString &text, const QString &preedit = QString())
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

// The windows keep their controls and timers to themselves: callers go through what each offers
// (the main window through showStep and stop), tests through the object names.
template<class W>
concept ShowsProgressInsides = requires(W &w) { w.picProgress; } || requires(W &w) { w.tmrOnTop; }
    || requires(W &w) { w.lblStatus; };
template<class W>
concept ShowsDialogInsides = requires(W &w) { w.cmdOK; } || requires(W &w) { w.lblAbout; }
    || requires(W &w) { w.lblPrivacy; };
template<class W>
concept ShowsResponseInsides = requires(W &w) { w.lblResponse; } || requires(W &w) { w.cmdClose; }
    || requires(W &w) { w.vscResponse; } || requires(W &w) { w.cmdCopy_Click(); };
static_assert(!ShowsProgressInsides<frmProgress>);
static_assert(!ShowsDialogInsides<frmAbout> && !ShowsDialogInsides<frmPrivacy>);
static_assert(!ShowsResponseInsides<frmResponse>);

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    void cleanup();
    void composedInput_data();
    void composedInput();
    void refusedCommitReplacesNothing();
    void preeditIsNotCommitted();
    void refusedKeyHint_data();
    void refusedKeyHint();
    void wheelOverUnfocusedList_data();
    void wheelOverUnfocusedList();
    void wheelOverFormScrollsPanel();
    void productPickOnSelectionChange();
    void readableUnderDarkScheme();
    void screenReaderNames();
    void sameClientAreaUnderAnyFrame();
};

void TestDesktop::cleanup()
{
    QApplication::setPalette(QPalette());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestDesktop::composedInput_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("commitText");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("beeps");
    QTest::addRow("dead acute + e in City") << 4 << "" << "\u00e9" << "" << 1;
    QTest::addRow("dead circumflex + o in Serial Number") << 12 << "" << "\u00f4" << "" << 1;
    QTest::addRow("composed letter in Version") << 11 << "" << "\u00e8" << "" << 1;
    QTest::addRow("plain commit in City") << 4 << "Spring" << "field" << "Springfield" << 0;
    QTest::addRow("accepted characters kept in order") << 0 << "" << "Jos\u00e9 & Ren\u00e9e+" << "Jos  Rene" << 1;
    QTest::addRow("digits and a dot in Version") << 11 << "" << "1.2a" << "1.2" << 1;
    QTest::addRow("a dot in Serial Number") << 12 << "12" << "3.4" << "1234" << 1;
    QTest::addRow("Serial Number stops at 5") << 12 << "1234" << "567" << "12345" << 0;
    QTest::addRow("Version stops at 5") << 11 << "" << "10.255" << "10.25" << 0;
    QTest::addRow("255 in Company Name") << 1 << QString(250, QLatin1Char('a')) << "bcdefgh"
                                         << QString(250, QLatin1Char('a')) + "bcdef" << 0;
    QTest::addRow("a character beyond the 16-bit range") << 2 << "" << "x\U0001F600y" << "xy" << 1;
}

void TestDesktop::composedInput()
{
    QFETCH(int, field);
    QFETCH(QString, before);
    QFETCH(QString, commitText);
    WindowFixture f;
    f.open();
    QLineEdit *box = f.focusField(field, before);
    QVERIFY(box->hasFocus());
    box->end(false);
    f.doubles.dialogs.clear();
    commit(box, commitText);
    QTEST(box->text(), "after");
    QTEST(f.doubles.dialogs.beeps(), "beeps");
    QVERIFY(f.doubles.dialogs.boxes().isEmpty());
}

void TestDesktop::refusedCommitReplacesNothing()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    QLineEdit *city = w.txtRegInfo[4];
    city->setText(QStringLiteral("Rene"));
    city->setFocus();
    QTRY_VERIFY(city->hasFocus());
    city->end(false);
    // An input method that replaces the last letter by an accented one: the letter stays.
    QInputMethodEvent replace(QString(), {});
    replace.setCommitString(QStringLiteral("\u00e9"), -1, 1);
    QApplication::sendEvent(city, &replace);
    QCOMPARE(city->text(), QStringLiteral("Rene"));
    // One that replaces it by a plain letter does replace it.
    QInputMethodEvent plain(QString(), {});
    plain.setCommitString(QStringLiteral("E"), -1, 1);
    QApplication::sendEvent(city, &plain);
    QCOMPARE(city->text(), QStringLiteral("RenE"));
    QCOMPARE(f.doubles.dialogs.beeps(), 1);
}

void TestDesktop::preeditIsNotCommitted()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    QLineEdit *city = w.txtRegInfo[4];
    city->setFocus();
    QTRY_VERIFY(city->hasFocus());
    // A dead key shows its accent as pre-edit; nothing reaches the text and nothing beeps yet.
    commit(city, QString(), QStringLiteral("\u00b4"));
    QCOMPARE(city->text(), QString());
    QCOMPARE(f.doubles.dialogs.beeps(), 0);
    // The composed letter is refused when it is committed; the pre-edit goes with it.
    commit(city, QStringLiteral("\u00e9"));
    QCOMPARE(city->text(), QString());
    QCOMPARE(f.doubles.dialogs.beeps(), 1);
    QVERIFY(!city->hasAcceptableInput() || city->displayText().isEmpty());
}

void TestDesktop::refusedKeyHint_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    QTest::addRow("letter in Serial Number") << 12 << "a" << "Digits only";
    QTest::addRow("comma in Version") << 11 << "," << "Digits and a dot only";
    QTest::addRow("ampersand in Company Name") << 1 << "&" << "No &, + or accented letters";
    QTest::addRow("accented letter in City") << 4 << "\u00e9" << "No &, + or accented letters";
}

void TestDesktop::refusedKeyHint()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    WindowFixture f;
    RegisterProbe &w = f.open();
    QLineEdit *box = f.focusField(field);
    QVERIFY(box->hasFocus());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(box, &key);
    QCOMPARE(box->text(), QString());
    QCOMPARE(f.doubles.dialogs.beeps(), 1);
    auto *hint = w.window.findChild<QLabel *>(QStringLiteral("lblHint"));
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QTEST(hint->text(), "hint");
    // It stands at the field, below it, and goes away by itself, also after the key's release.
    QCOMPARE(hint->geometry().topLeft(), box->mapToGlobal(QPoint(0, box->height() + 2)));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(box, &release);
    QVERIFY(hint->isVisible());
    // Its 2.5 seconds, run out at once rather than waited for.
    auto *timer = hint->findChild<QTimer *>(QStringLiteral("hintTimer"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 2500);
    timer->start(0);
    QTRY_VERIFY(!hint->isVisible());
    // An accepted key shows nothing.
    QTest::keyClicks(box, QStringLiteral("1"));
    QVERIFY(!hint->isVisible());
    QCOMPARE(f.doubles.dialogs.beeps(), 1);
}

void TestDesktop::wheelOverUnfocusedList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("arguments");
    QTest::addRow("product list, nothing chosen") << "cboSoftware" << QString();
    QTest::addRow("product list, product known") << "cboSoftware" << QStringLiteral("/sw:V /ve:310 ");
    QTest::addRow("model list") << "cboHMIVer" << QStringLiteral("/sw:L /ve:310 ");
    QTest::addRow("controller list") << "cboPLC" << QStringLiteral("/sw:L /ve:310 ");
}

void TestDesktop::wheelOverUnfocusedList()
{
    QFETCH(QString, list);
    QFETCH(QString, arguments);
    WindowFixture f;
    f.doubles.screen.heightPx = 480;
    RegisterProbe &w = f.open(arguments);
    auto *target = w.window.findChild<QComboBox *>(list);
    QVERIFY(target);
    w.txtRegInfo[0]->setFocus();
    QTRY_VERIFY(w.txtRegInfo[0]->hasFocus());
    w.cboHMIVer->setCurrentIndex(1);
    const int row = target->currentIndex();
    const QString swId = w.SW_ID();
    const int models = w.cboHMIVer->count();
    sendWheel(target, -1);
    sendWheel(target, 2);
    QCOMPARE(target->currentIndex(), row);
    QCOMPARE(w.SW_ID(), swId);
    QCOMPARE(w.cboHMIVer->count(), models);
    QCOMPARE(w.cboHMIVer->currentIndex(), 1);
    QVERIFY(f.doubles.dialogs.events.isEmpty());
    // The wheel went to the form instead.
    QVERIFY(w.vscRegister->value() > 0);

    // Once the list has the focus, the wheel is the user choosing.
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    const int focusedRow = target->currentIndex();
    sendWheel(target, 1);
    QCOMPARE(target->currentIndex(), focusedRow + 1);
}

void TestDesktop::wheelOverFormScrollsPanel()
{
    WindowFixture f;
    f.doubles.screen.heightPx = 480;
    RegisterProbe &w = f.open();
    QCOMPARE(w.vscRegister->value(), 0);
    // Over a field, over a caption and over the panel itself: each notch moves the bar by what a
    // notch over the bar moves it.
    QScrollBar reference(Qt::Vertical);
    reference.setRange(w.vscRegister->minimum(), w.vscRegister->maximum());
    reference.setSingleStep(w.vscRegister->singleStep());
    reference.setPageStep(w.vscRegister->pageStep());
    sendWheel(&reference, 1);
    const int notch = reference.value();
    QVERIFY(notch > 0 && notch % w.vscRegister->singleStep() == 0);
    sendWheel(w.txtRegInfo[3], 1);
    QCOMPARE(w.vscRegister->value(), notch);
    QCOMPARE(w.picRegister->y(), px(-notch));
    sendWheel(w.lblText[5], 1);
    QCOMPARE(w.vscRegister->value(), 2 * notch);
    sendWheel(w.picRegister, -1);
    QCOMPARE(w.vscRegister->value(), notch);
    // A tall window whose form fits does not scroll.
    w.setOuterSizeTwips(7320, 8580);
    QTRY_VERIFY(!w.vscRegister->isVisible());
    sendWheel(w.txtRegInfo[3], 3);
    QCOMPARE(w.vscRegister->value(), 0);
    QCOMPARE(w.picRegister->y(), 0);
}

void TestDesktop::productPickOnSelectionChange()
{
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    QCOMPARE(w.cboSoftware->currentIndex(), 1);
    QCOMPARE(w.SW_ID(), QStringLiteral("L"));
    // Start-up's own selection ran no pick: no message.
    QVERIFY(f.doubles.dialogs.events.isEmpty());
    w.cboHMIVer->setCurrentIndex(2);
    w.cboPLC->setCurrentIndex(5);

    // Re-picking the row that is already selected changes nothing.
    w.cboSoftware->setFocus();
    QTRY_VERIFY(w.cboSoftware->hasFocus());
    w.cboSoftware->showPopup();
    QTRY_VERIFY(w.cboSoftware->view()->isVisible());
    QCOMPARE(w.cboSoftware->view()->currentIndex().row(), 1);
    QTest::keyClick(w.cboSoftware->view(), Qt::Key_Return);
    QTRY_VERIFY(!w.cboSoftware->view()->isVisible());
    QCOMPARE(w.cboSoftware->currentIndex(), 1);
    QCOMPARE(w.cboHMIVer->currentIndex(), 2);
    QCOMPARE(w.cboPLC->currentIndex(), 5);
    QVERIFY(f.doubles.dialogs.events.isEmpty());

    // Picking another row through the list runs the pick.
    w.cboSoftware->showPopup();
    QTRY_VERIFY(w.cboSoftware->view()->isVisible());
    QTest::keyClick(w.cboSoftware->view(), Qt::Key_Down);
    QTest::keyClick(w.cboSoftware->view(), Qt::Key_Return);
    QTRY_COMPARE(w.cboSoftware->currentIndex(), 2);
    QCOMPARE(w.SW_ID(), QStringLiteral("V"));
    QCOMPARE(w.SWName(), QStringLiteral("Vantik-20"));
    QCOMPARE(w.cboHMIVer->currentIndex(), 0);
    QCOMPARE(w.cboHMIVer->count(), 5);

    // So does any change of the selection, the keyboard's included.
    QTest::keyClick(w.cboSoftware, Qt::Key_Down);
    QCOMPARE(w.SW_ID(), QStringLiteral("N"));
    w.cboSoftware->setCurrentIndex(0);
    QCOMPARE(f.doubles.dialogs.trace(), QStringList({"beep", "box:Please select a Software product."}));
    QCOMPARE(w.SW_ID(), QStringLiteral("N"));
    // Re-picking the placeholder is no change either: no second message.
    w.cboSoftware->showPopup();
    QTRY_VERIFY(w.cboSoftware->view()->isVisible());
    QTest::keyClick(w.cboSoftware->view(), Qt::Key_Return);
    QTRY_VERIFY(!w.cboSoftware->view()->isVisible());
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
}

void TestDesktop::readableUnderDarkScheme()
{
    QApplication::setPalette(darkPalette());
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    w.lblDebugMode->setText(QStringLiteral("Debug On"));
    QStringList poor = poorContrast(&w.window);

    w.netRegister_StateChanged(TransferState::Connecting);
    frmProgress *progress = w.progressWindow();
    QVERIFY(progress);
    poor += poorContrast(progress);

    frmResponse response(&w.window, &f.doubles.clipboard);
    response.fitToReply(QStringLiteral("OK: thank you"));
    poor += poorContrast(&response);
    frmAbout about(&w.window);
    poor += poorContrast(&about);
    frmPrivacy privacy(&w.window);
    poor += poorContrast(&privacy);
    QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QStringLiteral(", "))));

    // The colours themselves are kept.
    QCOMPARE(w.lblHeader[0]->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    QCOMPARE(w.lblWhyRegister[1]->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    QCOMPARE(progress->palette().color(QPalette::Window), QColor(192, 192, 192));
    // The lists' drop-downs are as readable as the lists.
    const QPalette popup = w.cboSoftware->view()->palette();
    QVERIFY(contrast(popup.color(QPalette::Text), popup.color(QPalette::Base)) >= 4.5);
}

void TestDesktop::screenReaderNames()
{
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    const auto labelOf = [](QWidget *field) {
        QStringList names;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field);
        for (const auto &relation : iface->relations(QAccessible::Label))
            names << relation.first->text(QAccessible::Name);
        return names;
    };
    for (int i = 0; i < kFieldCount; ++i) {
        QCOMPARE(w.lblText[size_t(i)]->buddy(), w.txtRegInfo[size_t(i)]);
        QCOMPARE(labelOf(w.txtRegInfo[size_t(i)]), QStringList{w.lblText[size_t(i)]->text()});
        QCOMPARE(QAccessible::queryAccessibleInterface(w.txtRegInfo[size_t(i)])->text(QAccessible::Name),
                 w.lblText[size_t(i)]->text());
    }
    const std::pair<QComboBox *, QString> lists[] = {{w.cboSoftware, "Software"},
                                                     {w.cboWinVer, "Operating System"},
                                                     {w.cboHMIVer, "GL Model"},
                                                     {w.cboPLC, "PLC / Controller"}};
    for (const auto &[list, caption] : lists) {
        QCOMPARE(labelOf(list), QStringList{caption});
        // Named by its caption, not by its current entry (Qt's default on Linux); the entry is its value.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        QCOMPARE(iface->text(QAccessible::Value), list->currentText());
        QVERIFY(iface->textInterface());
        QCOMPARE(iface->textInterface()->text(0, -1), list->currentText());
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), list->view());
        QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w.cboSoftware)->text(QAccessible::Value), QStringLiteral("Lumora-10"));
    w.cboSoftware->setCurrentIndex(2);
    QCOMPARE(QAccessible::queryAccessibleInterface(w.cboSoftware)->text(QAccessible::Name), QStringLiteral("Software"));
    QCOMPARE(QAccessible::queryAccessibleInterface(w.cboSoftware)->text(QAccessible::Value), w.cboSoftware->currentText());
    QCOMPARE(labelOf(w.txtApp).size(), 1);
    QVERIFY(labelOf(w.txtApp).first().startsWith(QStringLiteral("Please tell us")));

    for (QWidget *named : {w.picScroll, static_cast<QWidget *>(w.vscRegister)})
        QVERIFY2(!QAccessible::queryAccessibleInterface(named)->text(QAccessible::Name).isEmpty(),
                 qPrintable(named->objectName()));

    // The main window is a window named by its title, and the invisible hot spot is not in it.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w.window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), w.window.windowTitle());
    QStringList shown;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        QVERIFY(child);
        QCOMPARE(window->indexOfChild(child), i);
        QCOMPARE(child->parent()->object(), &w.window);
        shown << child->object()->objectName();
    }
    QVERIFY(shown.contains(QStringLiteral("cmdRegister0")));
    QVERIFY2(!shown.contains(QStringLiteral("lblDebugMode")), qPrintable(shown.join(QLatin1Char(' '))));
    QAccessibleInterface *hotSpot = QAccessible::queryAccessibleInterface(w.lblDebugMode);
    QCOMPARE(window->indexOfChild(hotSpot), -1);
    QVERIFY(hotSpot->state().invisible);
    QCOMPARE(hotSpot->text(QAccessible::Name), QString());
    const QPoint middle = w.lblDebugMode->mapToGlobal(w.lblDebugMode->rect().center());
    QAccessibleInterface *under = window->childAt(middle.x(), middle.y());
    QVERIFY(!under || under->object() != w.lblDebugMode);

    w.netRegister_StateChanged(TransferState::RequestSent);
    frmProgress *progress = w.progressWindow();
    const QLabel *status = named<QLabel>(progress, QStringLiteral("lblStatus"));
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(named<ProgressBox>(progress, QStringLiteral("picProgress")));
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QCOMPARE(bar->text(QAccessible::Name), status->text());
    // The percentage is its description: a value would come with "Increase" and "Decrease"
    // actions on the bus, and the bar offers none.
    QVERIFY(!bar->valueInterface());
    QVERIFY(!bar->actionInterface());
    QCOMPARE(bar->text(QAccessible::Description), QStringLiteral("50%"));
    w.netRegister_StateChanged(TransferState::Disconnecting);
    QCOMPARE(bar->text(QAccessible::Name), status->text());
    QCOMPARE(bar->text(QAccessible::Description), QStringLiteral("75%"));
    // It has no title bar: the window itself is named by its status line.
    QAccessibleInterface *progressWindow = QAccessible::queryAccessibleInterface(progress);
    QCOMPARE(progressWindow->role(), QAccessible::Window);
    QCOMPARE(progressWindow->text(QAccessible::Name), status->text());
    QVERIFY(!progressWindow->text(QAccessible::Name).isEmpty());
}

void TestDesktop::sameClientAreaUnderAnyFrame()
{
    // The offscreen platform draws a frame of its own; the client area must not depend on it.
    WindowFixture f;
    f.doubles.screen.heightPx = 768;
    RegisterProbe &w = f.open();
    QCOMPARE(w.window.size(), QSize(px(7320 - 120), px(8580 - 405)));
    QCOMPARE(w.outerHeightTwips(), 8580);
    for (QPushButton *button : w.cmdRegister)
        QVERIFY(w.window.rect().contains(button->geometry()));
    QCOMPARE(w.window.minimumSize(), QSize(px(7320 - 120), px(3400 - 405)));

    frmResponse response(&w.window, &f.doubles.clipboard);
    response.fitToReply(QStringLiteral("Thanks"));
    QCOMPARE(response.size(), QSize(px(6135 - 120), px(3390 - 405)));
    frmAbout about(&w.window);
    QCOMPARE(about.size(), QSize(px(4230), px(2295)));
    frmPrivacy privacy(&w.window);
    QCOMPARE(privacy.size(), QSize(px(5310), px(1845)));
    // The OK button is placed on the window's outer width, the nominal frame included.
    QCOMPARE(named<QPushButton>(&privacy, QStringLiteral("cmdOK"))->x(), px((5310 + 120 - 975) / 2.0));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
