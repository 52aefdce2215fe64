/*
 * Opens the registration window through a fixture and compares its positions, texts, focus and
 * scrolling with fixed expectations. The tests build a WindowFixture on the stack, call open() and
 * drive real widgets with simulated keys and clicks, while message boxes and the screen height
 * come from the fixture's doubles. The screen height is set before open(), because the window's
 * first height depends on it. Tests with many cases take their rows from a _data() function of the
 * same name. Between tests the shared state is g_main, which steers focusName() and is reset after
 * each run.
 */
#include "testfiles.h"
#include "uifixture.h"

#include "layout/twips.h"
#include "ui/frmAbout.h"
#include "layout/layout.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

// The control that has the focus inside the main window (also while another window is active).
QWidget *g_main = nullptr;
// A window remembers its own focus child while it is inactive, whereas QApplication::focusWidget()
// is null when no widget of the program has the keyboard focus. Tests that set g_main therefore
// get a steady answer; without it the application-wide focus counts. With no focus at all the name
// is "(none)", so a comparison fails with readable text instead of dereferencing null.
QString focusName()
{
    QWidget *w = g_main && g_main->isVisible() ? g_main->focusWidget() : QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

// Takes left, top, width and height in twips and gives a rectangle that can be compared with
// widget geometry in pixels. The numbers here go with 15 twips to a pixel: 4995 twips are exactly
// 333 pixels.
QRect twipsRect(int l, int t, int w, int h)
{
    return rectTwips(l, t, w, h);
}

} // namespace

// Qt Test runs the private slots as tests in the order of declaration, except for the reserved
// names initTestCase() and cleanup() and the _data() functions, which supply rows to the test they
// are named after. A new test must be a private slot or it is never run.
class TestFrmRegister : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    void cleanup();
    void controls_data();
    void controls();
    void captionsAndStyles();
    void tabWalk_data();
    void tabWalk();
    void enterPressesDefaultButton_data();
    void enterPressesDefaultButton();
    void focusRuleOnActivation();
    void accessKeys();
    void clipboardAndEditingKeys_data();
    void clipboardAndEditingKeys();
    void layoutFollowsResize();
    void autoScrollOnFocus();
    void aboutAndPrivacy();
    void diagnosticGesture();
};

// Runs after each test function, and for tests with data after each single row.
void TestFrmRegister::cleanup()
{
    // The window is reached through a fixture local to the test that just ended, so the pointer
    // must not be carried into the next test, where focusName() would dereference it.
    g_main = nullptr;
    // A dialog that is still closing would take the input meant for the next window, so this waits
    // for it to go.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

// QWidget::geometry() is relative to the parent widget, so the rows do not share one origin. That
// is why picRegister is expected at 0,0 although picScroll, in which it moves, starts at 120,600.
void TestFrmRegister::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("maxLength");   // -1 when it does not apply

    // The columns are top, left and width, and the position in the array is the field's index.
    // Entry 5, {2040, 1305, 1455}, means left 1305, top 2040, width 1455; entry 6 has the same top
    // and starts at 4185, so both stand on one line.
    const int rows[14][4] = {{240, 1305, 5055}, {600, 1305, 5055}, {960, 1305, 5055}, {1320, 1305, 5055},
                             {1680, 1305, 5055}, {2040, 1305, 1455}, {2040, 4185, 2175}, {2400, 1305, 1455},
                             {2400, 4185, 2175}, {2760, 1305, 1455}, {2760, 4185, 2175}, {3360, 4200, 2175},
                             {3720, 1305, 1590}, {3720, 4185, 2175}};
    // Fields 11 and 12, the version and the serial number, hold at most 5 characters; the other
    // twelve hold 255. The height of 285 is the same for all fourteen.
    for (int i = 0; i < 14; ++i)
        QTest::addRow("txtRegInfo(%d)", i) << QStringLiteral("txtRegInfo%1").arg(i)
                                           << twipsRect(rows[i][1], rows[i][0], rows[i][2], 285)
                                           << (i == 11 || i == 12 ? 5 : 255);
    QTest::addRow("cboSoftware") << "cboSoftware" << twipsRect(1305, 3360, 1590, 315) << -1;
    QTest::addRow("cboWinVer") << "cboWinVer" << twipsRect(1320, 4460, 1695, 315) << -1;
    QTest::addRow("cboHMIVer") << "cboHMIVer" << twipsRect(4200, 4460, 1455, 315) << -1;
    QTest::addRow("cboPLC") << "cboPLC" << twipsRect(1320, 4920, 4335, 315) << -1;
    QTest::addRow("txtApp") << "txtApp" << twipsRect(240, 5640, 6135, 735) << -1;
    QTest::addRow("picScroll") << "picScroll" << twipsRect(120, 600, 6615, 6520) << -1;
    QTest::addRow("picRegister") << "picRegister" << twipsRect(0, 0, 6495, 6500) << -1;
    QTest::addRow("vscRegister") << "vscRegister" << twipsRect(6840, 600, 255, 6520) << -1;
    QTest::addRow("lblWhyRegister(0)") << "lblWhyRegister0" << twipsRect(120, 0, 6495, 255) << -1;
    QTest::addRow("lblWhyRegister(1)") << "lblWhyRegister1" << twipsRect(120, 240, 6495, 255) << -1;
    QTest::addRow("lblSurvey(4)") << "lblSurvey4" << twipsRect(240, 5400, 6135, 255) << -1;
    // bottom row of an 8580-twip window
    QTest::addRow("cmdAbout") << "cmdAbout" << twipsRect(120, 7240, 495, 375) << -1;
    QTest::addRow("cmdPrivacy") << "cmdPrivacy" << twipsRect(1920, 7240, 3015, 375) << -1;
    QTest::addRow("lblDebugMode") << "lblDebugMode" << twipsRect(5880, 7255, 855, 495) << -1;
    QTest::addRow("cmdRegister(0)") << "cmdRegister0" << twipsRect(120, 7735, 1815, 375) << -1;
    QTest::addRow("cmdRegister(1)") << "cmdRegister1" << twipsRect(2520, 7735, 1815, 375) << -1;
    QTest::addRow("cmdRegister(2)") << "cmdRegister2" << twipsRect(4920, 7735, 1815, 375) << -1;
    QTest::addRow("lblSize") << "lblSize" << twipsRect(6360, 240, 735, 255) << -1;
}

void TestFrmRegister::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, maxLength);
    WindowFixture f;
    // The full window of 8580 twips is 572 pixels high and fits a screen of 768. With a lower
    // screen the window opens smaller and the bottom row moves up, as layoutFollowsResize() shows
    // for 480.
    f.doubles.screen.heightPx = 768;
    RegisterProbe &w = f.open({}, false);
    auto *control = w.window.findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->geometry(), geometry);
    // For a combo box, label or button the cast would yield null, so rows with -1 must not get to
    // the length check.
    if (maxLength >= 0)
        QCOMPARE(qobject_cast<QLineEdit *>(control)->maxLength(), maxLength);
}

void TestFrmRegister::captionsAndStyles()
{
    WindowFixture f;
    RegisterProbe &w = f.open({}, false);
    // The position in this list is the index into both lblText and txtRegInfo, so the order has to
    // follow the fields on the form.
    const QStringList captions = {"Full Name", "Company Name", "Address", "Address2", "City", "State/Province",
                                  "Zip/Postal Code", "Country", "Email Address", "Phone", "Fax", "Version",
                                  "Serial Number", "Purchased From"};
    for (int i = 0; i < 14; ++i) {
        QCOMPARE(w.lblText[size_t(i)]->text(), captions[i]);
        // The caption is a separate label, so the field needs the same text as its accessible name
        // for screen readers to announce it.
        QCOMPARE(w.txtRegInfo[size_t(i)]->accessibleName(), captions[i]);
        // each caption ends just left of its field, on the same row
        QCOMPARE(w.lblText[size_t(i)]->geometry().right() < w.txtRegInfo[size_t(i)]->x(), true);
        QCOMPARE(w.lblText[size_t(i)]->y(), w.txtRegInfo[size_t(i)]->y());
    }
    QCOMPARE(w.lblHeader[0]->text(), QStringLiteral("Contact Information (Required)"));
    QCOMPARE(w.lblHeader[1]->text(), QStringLiteral("Software Information (Required)"));
    QCOMPARE(w.lblHeader[2]->text(),
             QStringLiteral("Optional Information.  This data will help us meet your needs in the future."));
    QCOMPARE(w.lblSurvey[1]->text(), QStringLiteral("Operating System"));
    QCOMPARE(w.lblSurvey[2]->text(), QStringLiteral("GL Model"));
    QCOMPARE(w.lblSurvey[3]->text(), QStringLiteral("PLC / Controller"));
    QCOMPARE(w.lblSurvey[4]->text(),
             QStringLiteral("Please tell us a little about your application.  You may use up to 250 characters."));
    QCOMPARE(w.lblSoftware->text(), QStringLiteral("Software"));
    QCOMPARE(w.lblWhyRegister[0]->text(), QStringLiteral("Please register your software."));
    QCOMPARE(w.lblWhyRegister[1]->text(), QStringLiteral("Registration entitles you to Free technical support."));
    QCOMPARE(w.cmdRegister[0]->text(), QStringLiteral("Register via &Internet"));
    QCOMPARE(w.cmdRegister[1]->text(), QStringLiteral("Print &Faxable Form"));
    QCOMPARE(w.cmdRegister[2]->text(), QStringLiteral("Register &Later"));
    QCOMPARE(w.cmdPrivacy->text(), QStringLiteral("Corvane Respects Your &Privacy!"));
    QCOMPARE(w.cmdAbout->text(), QStringLiteral("?"));
    // This is the button that Enter presses from other controls; enterPressesDefaultButton()
    // relies on it.
    QVERIFY(w.cmdRegister[0]->isDefault());
    // isVisible() is false for a child of any window that is not shown, so isHidden() is needed to
    // prove that the label itself was hidden.
    QVERIFY(!w.lblSize->isVisible() && w.lblSize->isHidden());
    // The hidden label carries the outer window height in twips. Other tests wait for its text to
    // learn that a resize has been worked through.
    QCOMPARE(w.lblSize->text(), QStringLiteral("8580"));

    QCOMPARE(w.lblHeader[0]->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    QVERIFY(w.lblHeader[0]->font().bold());
    QCOMPARE(w.lblWhyRegister[0]->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    // The sizes are quarter points, which the whole-number pointSize() cannot express.
    QCOMPARE(w.lblWhyRegister[0]->font().pointSizeF(), 9.75);
    QCOMPARE(w.txtRegInfo[0]->font().pointSizeF(), 8.25);
    QCOMPARE(w.cmdAbout->font().pointSizeF(), 9.75);
    QVERIFY(w.cmdAbout->font().bold());

    // pick-only lists, a multi-line application box with its scroll bar
    for (QComboBox *list : {w.cboSoftware, w.cboWinVer, w.cboHMIVer, w.cboPLC})
        QVERIFY(!list->isEditable());
    QCOMPARE(w.txtApp->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The text is set by a call, not typed, so the limit has to hold for program changes too: of
    // 300 characters, 250 remain.
    w.txtApp->setPlainText(QString(300, QLatin1Char('x')));
    QCOMPARE(w.txtApp->toPlainText().size(), 250);
    // a character of two UTF-16 units across the limit goes whole, never half
    w.txtApp->setPlainText(QString(249, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80"));
    // The 249 letters and the two units of the last character would make 251, one over the limit,
    // so the whole character is dropped and 249 remain.
    QCOMPARE(w.txtApp->toPlainText(), QString(249, QLatin1Char('x')));

    // a resizable window without a minimize button
    QVERIFY(!(w.window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(w.window.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The comparison covers the order and the number of sizes, so an extra or missing icon size
    // fails as well.
    QCOMPARE(w.window.windowIcon().availableSizes(), QList<QSize>({QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
}

void TestFrmRegister::tabWalk_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("order");
    QStringList fields;
    // Starts at 1 because the walk begins with the focus on field 0. That field closes both lists,
    // which shows that Tab comes back round to the start.
    for (int i = 1; i <= 10; ++i)
        fields << QStringLiteral("txtRegInfo%1").arg(i);
    // No product: the controller question is hidden.
    QTest::addRow("nothing known") << QString()
                                   << (fields + QStringList{"cboSoftware", "txtRegInfo11", "txtRegInfo12", "txtRegInfo13", "cboWinVer",
                                                            "cboHMIVer", "txtApp", "cmdRegister0", "cmdRegister1",
                                                            "cmdRegister2", "picScroll", "vscRegister", "txtRegInfo0"});
    // Product and version known: both leave the tab order; the controller list joins it.
    QTest::addRow("product from switches") << QStringLiteral("/sw:L /ve:310 ")
                                           << (fields + QStringList{"txtRegInfo12", "txtRegInfo13", "cboWinVer", "cboHMIVer", "cboPLC",
                                                                    "txtApp", "cmdRegister0", "cmdRegister1",
                                                                    "cmdRegister2", "picScroll", "vscRegister",
                                                                    "txtRegInfo0"});
}

// Presses Tab once for each expected stop and collects the names, then compares the whole list at
// once. The first row needs 23 presses and the second 22.
void TestFrmRegister::tabWalk()
{
    QFETCH(QString, arguments);
    QFETCH(QStringList, order);
    WindowFixture f;
    f.doubles.screen.heightPx = 480;
    RegisterProbe &w = f.open(arguments);
    g_main = &w.window;
    // The first focus arrives through the event loop after the window opens. Pressing Tab before
    // that would shift the whole list.
    QTRY_COMPARE(focusName(), QStringLiteral("txtRegInfo0"));
    QStringList walked;
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focusName();
    }
    QCOMPARE(walked, order);
    // the version and serial boxes that are no tab stops still take a click
    QTest::mouseClick(w.txtRegInfo[12], Qt::LeftButton);
    QCOMPARE(focusName(), QStringLiteral("txtRegInfo12"));
    // ClickFocus lets the mouse focus these two buttons but keeps them out of the Tab circle,
    // which is why neither appears in the expected orders.
    QCOMPARE(w.cmdAbout->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(w.cmdPrivacy->focusPolicy(), Qt::ClickFocus);
}

// The first three rows leave the form empty, so Enter reaches the default button and its check
// stops at Full Name. In the last row the focused button takes Enter itself, and its own message
// appears.
void TestFrmRegister::enterPressesDefaultButton_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("expectedBox");
    QTest::addRow("text field") << "txtRegInfo4" << "Full Name is required.";
    QTest::addRow("application text") << "txtApp" << "Full Name is required.";
    QTest::addRow("pick list") << "cboWinVer" << "Full Name is required.";
    QTest::addRow("Later button has the focus") << "cmdRegister2"
                                               << "Please use the 'Register' shortcut in the 'Software' folder to "
                                                  "register your software.";
}

void TestFrmRegister::enterPressesDefaultButton()
{
    QFETCH(QString, focus);
    QFETCH(QString, expectedBox);
    WindowFixture f;
    RegisterProbe &w = f.open();
    auto *target = w.window.findChild<QWidget *>(focus);
    target->setFocus();
    // The key is sent only once the focus has really moved, since the expected box depends on
    // which control has it.
    QTRY_COMPARE(focusName(), focus);
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    QCOMPARE(f.doubles.dialogs.boxes().first().text, expectedBox);
    // Enter must go to the button alone; a line break left in the application text would show up
    // here.
    QCOMPARE(w.txtApp->toPlainText(), QString());

    // Ctrl+Enter gives the application text a line break instead.
    f.doubles.dialogs.clear();
    w.txtApp->setFocus();
    QTest::keyClicks(w.txtApp, QStringLiteral("ab"));
    QTest::keyClick(w.txtApp, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(w.txtApp, QStringLiteral("cd"));
    if (!f.ended->isEmpty())
        return; // the Later row has ended the program
    QCOMPARE(w.txtApp->toPlainText(), QStringLiteral("ab\ncd"));
    // An empty event list means that Ctrl+Enter pressed no button and caused no beep.
    QVERIFY(f.doubles.dialogs.events.isEmpty());
}

// The clipboard keys other than Ctrl+C/X/V type no character, so the keystroke filter never sees
// them; neither does any editing key. What they paste is pasted as through the context menu.
void TestFrmRegister::clipboardAndEditingKeys_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("selected");      // the whole text selected, as the focus leaves it
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<int>("beeps");

    // These enum values are the field numbers that clipboardAndEditingKeys() passes on to
    // focusField().
    const int serial = int(Field::SerialNumber);
    const int version = int(Field::Version);
    const int name = int(Field::FullName);
    const int company = int(Field::CompanyName);
    // Builds a list with a single key press, with or without modifiers.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTestEventList keys;
        keys.addKeyClick(k, modifiers);
        return keys;
    };
    // Presses a key that moves the cursor and then types. The place where the typed text lands
    // shows where the cursor went, which the test could not see from the key alone.
    const auto keyThenType = [](Qt::Key k, const char *typed) {
        QTestEventList keys;
        keys.addKeyClick(k);
        keys.addKeyClicks(QString::fromLatin1(typed));
        return keys;
    };

    // Read a row as field, text before, selected or not, clipboard, keys, text after, clipboard
    // after, beeps. Here an empty serial number gets "678" from the clipboard, the clipboard keeps
    // it, and nothing beeps.
    QTest::addRow("Shift+Insert pastes into Serial Number") << serial << "" << false << "678" << key(Qt::Key_Insert, Qt::ShiftModifier) << "678" << "678" << 0;
    QTest::addRow("Shift+Insert pastes into Version") << version << "" << false << "2.5" << key(Qt::Key_Insert, Qt::ShiftModifier) << "2.5" << "2.5" << 0;
    QTest::addRow("Shift+Insert pastes over the selection") << serial << "111" << true << "678" << key(Qt::Key_Insert, Qt::ShiftModifier) << "678" << "678" << 0;
    // The "&" arrives although it is pasted into the serial number, because this key types no
    // character for the keystroke filter to judge.
    QTest::addRow("Shift+Insert pastes unfiltered, as the context menu") << serial << "" << false << "a&b" << key(Qt::Key_Insert, Qt::ShiftModifier) << "a&b" << "a&b" << 0;
    QTest::addRow("Shift+Insert pastes into Full Name") << name << "" << false << "Ann" << key(Qt::Key_Insert, Qt::ShiftModifier) << "Ann" << "Ann" << 0;
    // In this and later rows the clipboard starts as "x", a marker that shows whether the key
    // wrote to it. Here the copy replaces it with "123" while the field stays as it was.
    QTest::addRow("Ctrl+Insert copies from Serial Number") << serial << "123" << true << "x" << key(Qt::Key_Insert, Qt::ControlModifier) << "123" << "123" << 0;
    QTest::addRow("Shift+Delete cuts from Serial Number") << serial << "123" << true << "x" << key(Qt::Key_Delete, Qt::ShiftModifier) << "" << "123" << 0;
    QTest::addRow("Shift+Delete cuts from Version") << version << "1.2" << true << "x" << key(Qt::Key_Delete, Qt::ShiftModifier) << "" << "1.2" << 0;
    // Ctrl+V types code 22, which only these two fields refuse.
    QTest::addRow("Ctrl+V refused in Serial Number") << serial << "" << false << "678" << key(Qt::Key_V, Qt::ControlModifier) << "" << "678" << 1;
    QTest::addRow("Ctrl+V refused in Version") << version << "" << false << "2.5" << key(Qt::Key_V, Qt::ControlModifier) << "" << "2.5" << 1;
    // Ctrl+C types a character code as Ctrl+V does, so the filter refuses it: the marker "x" stays
    // on the clipboard and one beep is counted.
    QTest::addRow("Ctrl+C refused in Serial Number") << serial << "123" << true << "x" << key(Qt::Key_C, Qt::ControlModifier) << "123" << "x" << 1;
    QTest::addRow("Ctrl+V pastes into Company Name") << company << "" << false << "A&B" << key(Qt::Key_V, Qt::ControlModifier) << "A&B" << "A&B" << 0;
    QTest::addRow("Ctrl+Backspace deletes a word in Full Name") << name << "Ann Lee" << false << "x" << key(Qt::Key_Backspace, Qt::ControlModifier) << "Ann " << "x" << 0;
    QTest::addRow("Ctrl+Backspace in Serial Number") << serial << "123" << false << "x" << key(Qt::Key_Backspace, Qt::ControlModifier) << "" << "x" << 0;
    // Deleting a word stops at the full stop, so "1.25" becomes "1.", whereas "123" in the row
    // above has no such boundary and goes completely.
    QTest::addRow("Ctrl+Backspace in Version") << version << "1.25" << false << "x" << key(Qt::Key_Backspace, Qt::ControlModifier) << "1." << "x" << 0;
    QTest::addRow("Home in Serial Number") << serial << "12" << false << "x" << keyThenType(Qt::Key_Home, "3") << "312" << "x" << 0;
    // The text starts selected, so End must drop the selection before ".5" is typed; otherwise the
    // result would be ".5" instead of "12.5".
    QTest::addRow("End in Version") << version << "12" << true << "x" << keyThenType(Qt::Key_End, ".5") << "12.5" << "x" << 0;
    // The cursor starts behind "12", moves one place left and the "3" goes between the digits,
    // giving "132".
    QTest::addRow("Left in Serial Number") << serial << "12" << false << "x" << keyThenType(Qt::Key_Left, "3") << "132" << "x" << 0;
    QTest::addRow("Right in Version") << version << "12" << true << "x" << keyThenType(Qt::Key_Right, "0") << "120" << "x" << 0;
    // Two key presses without typing fit neither helper, so the list is extended by hand. Home
    // goes in front of "12" and Delete removes the "1", leaving "2".
    QTestEventList homeDelete = key(Qt::Key_Home);
    homeDelete.addKeyClick(Qt::Key_Delete);
    QTest::addRow("Delete in Serial Number") << serial << "12" << false << "x" << homeDelete << "2" << "x" << 0;
    QTest::addRow("Left in City") << int(Field::City) << "ab" << false << "x" << keyThenType(Qt::Key_Left, "c") << "acb" << "x" << 0;
}

void TestFrmRegister::clipboardAndEditingKeys()
{
    QFETCH(int, field);
    QFETCH(QString, before);
    QFETCH(bool, selected);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    WindowFixture f;
    f.open();
    QLineEdit *box = f.focusField(field, before);
    QVERIFY(box->hasFocus());
    QTRY_COMPARE(box->selectedText(), before); // the focus selects all, also once the click is done
    // Lets events that are already queued run first, so that a late select-all cannot undo the
    // cursor position set next.
    QTest::qWait(0);
    // Rows without a selection start with the cursor behind the last character; the Left, Home and
    // Ctrl+Backspace rows count on that.
    if (!selected)
        box->end(false);
    // The clipboard is filled after the field has been prepared and right before the keys, so the
    // preparation cannot change what the row starts with.
    QGuiApplication::clipboard()->setText(clipboard);
    // Only the difference is compared later, so beeps caused by opening the window or filling the
    // field do not count.
    const int beepsBefore = f.doubles.dialogs.beeps();

    keys.simulate(box);

    // QTEST compares with the named column of the current data row, so these columns need no
    // QFETCH.
    QTEST(box->text(), "after");
    QTEST(QGuiApplication::clipboard()->text(), "clipboardAfter");
    QFETCH(int, beeps);
    QCOMPARE(f.doubles.dialogs.beeps() - beepsBefore, beeps);
}

void TestFrmRegister::focusRuleOnActivation()
{
    {
        WindowFixture f;
        f.open();
        QTRY_COMPARE(focusName(), QStringLiteral("txtRegInfo0"));
    }
    {
        // A saved Full Name puts the focus on the Internet button, so Enter registers at once.
        WindowFixture f;
        // Creates fourteen empty entries, one for each field, and the first becomes the Full Name.
        // The seven values appended below follow them, so the saved file has 21 lines; their order
        // must stay as it is.
        QList<QByteArray> saved(14);
        saved[0] = "Ann Lee";
        saved << "0" << "0" << "0" << "0" << "" << "3.10" << "Software";
        // The file has to exist before open(), because the saved name decides where the first
        // focus goes.
        f.writeSaved(crlfLines(saved));
        RegisterProbe &w = f.open();
        g_main = &w.window;
        QTRY_COMPARE(focusName(), QStringLiteral("cmdRegister0"));

        // Back from the About window with the focus elsewhere: the rule applies again.
        w.txtRegInfo[4]->setFocus();
        QTRY_COMPARE(focusName(), QStringLiteral("txtRegInfo4"));
        // The handler is set up before the click, because click() does not return until the modal
        // window has closed.
        onNextModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Return); });
        w.cmdAbout->click();
        QTRY_COMPARE(focusName(), QStringLiteral("cmdRegister0"));

        // A message box of the program is no window of its own: validation's focus move stands.
        w.txtRegInfo[1]->clear();
        QTest::keyClick(w.cmdRegister[0], Qt::Key_Return);
        QCOMPARE(f.doubles.dialogs.boxes().last().text, QStringLiteral("Company Name is required."));
        // If closing the box counted as an activation, the rule would pull the focus back to the
        // Internet button and the user would lose the field to correct.
        QCOMPARE(focusName(), QStringLiteral("txtRegInfo1"));
    }
}

void TestFrmRegister::accessKeys()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    // The letter comes from the "&" before "Later" in the button's caption. The key goes to the
    // window rather than the button, as it would with the focus elsewhere.
    QTest::keyClick(&w.window, Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(f.ended->size(), 1);
    QCOMPARE(f.doubles.dialogs.boxes().first().text,
             QStringLiteral("Please use the 'Register' shortcut in the 'Software' folder to register your software."));
}

void TestFrmRegister::layoutFollowsResize()
{
    WindowFixture f;
    f.doubles.screen.heightPx = 480;
    RegisterProbe &w = f.open();
    // 6180 is 2400 less than the full 8580. The expectations below follow from it: the frame
    // shrinks from 6520 to 4120, and the buttons move from 7240 to 4840 and from 7735 to 5335.
    QCOMPARE(w.outerHeightTwips(), 6180);
    QCOMPARE(w.lblSize->text(), QStringLiteral("6180"));
    QVERIFY(w.vscRegister->isVisible());
    // The range is larger than the hidden part of the panel: 6500 less 4120 is 2380, and 2618 is
    // 1.1 times that.
    QCOMPARE(w.vscRegister->maximum(), 2618);
    QCOMPARE(w.vscRegister->singleStep(), 100);
    QCOMPARE(w.picScroll->height(), px(4120));
    QCOMPARE(w.cmdPrivacy->y(), px(4840));
    QCOMPARE(w.cmdAbout->y(), px(4840));
    QCOMPARE(w.cmdRegister[1]->y(), px(5335));
    QCOMPARE(w.lblDebugMode->y(), px(4855));

    // Scrolled to the end, then enlarged: the bar hides and the panel comes home.
    w.vscRegister->setValue(2618);
    QCOMPARE(w.picRegister->y(), px(-2618));
    w.setOuterSizeTwips(7320, 8580);
    QTRY_COMPARE(w.lblSize->text(), QStringLiteral("8580"));
    QVERIFY(!w.vscRegister->isVisible());
    // The panel may rest up to px(22), about one pixel, below the top. The essential point is that
    // it no longer stands at the negative offset from before.
    QVERIFY(w.picRegister->y() >= 0 && w.picRegister->y() <= px(22));
    QCOMPARE(w.cmdRegister[0]->y(), px(7735));

    // The toolkit keeps the window at its minimum size, counted with the nominal frame.
    QCOMPARE(w.window.minimumHeight() + 27, px(3400));
    QCOMPARE(w.window.minimumWidth() + 8, px(7320));

    // One step of the bar moves the panel by 100 twips.
    w.setOuterSizeTwips(7320, 6180);
    QTRY_VERIFY(w.vscRegister->isVisible());
    w.vscRegister->setValue(0);
    w.vscRegister->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(w.vscRegister->value(), 100);
    // A page step also moves by 100, the same as a single step, so the value goes from 100 to 200.
    w.vscRegister->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(w.vscRegister->value(), 200);
    // The bar counts in twips and the panel moves in pixels the opposite way: 200 twips come to
    // about 13 pixels upward.
    QCOMPARE(w.picRegister->y(), px(-200));
}

void TestFrmRegister::autoScrollOnFocus()
{
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    // 5000 twips is no whole number of pixels; 4995 is the nearest height a window can have.
    w.setOuterSizeTwips(7320, 4995);
    QTRY_COMPARE(w.lblSize->text(), QStringLiteral("4995"));
    w.txtRegInfo[13]->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("txtRegInfo13"));
    // Moving to the serial number needs no scrolling, so the bar is still at its start and the
    // next steps have a known origin.
    QCOMPARE(w.vscRegister->value(), 0);
    QTest::keyClick(w.txtRegInfo[13], Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("cboWinVer"));
    // Each scroll position belongs to the control that gets the focus: 700 for this list and its
    // neighbour cboHMIVer, 1200 for cboPLC and 2200 for the application text.
    QCOMPARE(w.vscRegister->value(), 700);
    QTest::keyClick(w.cboWinVer, Qt::Key_Tab);
    QCOMPARE(w.vscRegister->value(), 700);
    QTest::keyClick(w.cboHMIVer, Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("cboPLC"));
    QCOMPARE(w.vscRegister->value(), 1200);
    // The text is put in before the focus arrives, so that the select-all on focus has something
    // to select.
    w.txtApp->setPlainText(QStringLiteral("hello"));
    QTest::keyClick(w.cboPLC, Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("txtApp"));
    QCOMPARE(w.vscRegister->value(), 2200);
    QTRY_COMPARE(w.txtApp->textCursor().selectedText(), QStringLiteral("hello"));

    // A click into the version box selects its text and brings the panel to the top.
    QTest::mouseClick(w.txtRegInfo[11], Qt::LeftButton);
    QCOMPARE(w.vscRegister->value(), 0);
    QTRY_COMPARE(w.txtRegInfo[11]->selectedText(), QStringLiteral("3.10"));

    // At 6045 and above nothing scrolls.
    w.setOuterSizeTwips(7320, 6045);
    QTRY_COMPARE(w.lblSize->text(), QStringLiteral("6045"));
    w.cboPLC->setFocus();
    QTRY_COMPARE(focusName(), QStringLiteral("cboPLC"));
    // The same list scrolled to 1200 in the lower window, so the window height decides here, not
    // the control.
    QCOMPARE(w.vscRegister->value(), 0);
}

void TestFrmRegister::aboutAndPrivacy()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    // The second round shows that the window can be opened again after it was closed and looks the
    // same as the first time.
    for (int round = 0; round < 2; ++round) {
        QString version, title;
        QPoint offset;
        // The values are copied out while the window exists and compared after click() returns. A
        // failing check inside the lambda leaves only the lambda, not the test function.
        onNextModal([&](QWidget *modal) {
            auto *about = qobject_cast<frmAbout *>(modal);
            QVERIFY(about);
            title = about->windowTitle();
            version = named<QLabel>(about, QStringLiteral("lblAbout1"))->text();
            offset = about->frameGeometry().topLeft() - w.window.frameGeometry().topLeft();
            QCOMPARE(QApplication::focusWidget(), named<QPushButton>(about, QStringLiteral("cmdOK")));
            QTest::keyClick(about, Qt::Key_Return);
        });
        w.cmdAbout->click();
        QCOMPARE(title, QStringLiteral("About..."));
        QCOMPARE(version, QStringLiteral("Version 2.00"));
        QCOMPARE(offset.y(), px(420));
        // The closed window must be gone from the main window's children, or one more would pile
        // up with each opening.
        QVERIFY(w.window.findChildren<frmAbout *>().isEmpty());
    }

    QString text, caption;
    int okLeft = -1, outerWidth = -1;
    QPoint centreOffset;
    onNextModal([&](QWidget *modal) {
        auto *privacy = qobject_cast<frmPrivacy *>(modal);
        QVERIFY(privacy);
        caption = privacy->windowTitle();
        text = named<QLabel>(privacy, QStringLiteral("lblPrivacy0"))->text();
        okLeft = named<QPushButton>(privacy, QStringLiteral("cmdOK"))->x();
        outerWidth = privacy->width() + 8; // the nominal frame, whatever the real one
        centreOffset = privacy->frameGeometry().center() - w.window.frameGeometry().center();
        QTest::keyClick(privacy, Qt::Key_Return);
    });
    w.cmdPrivacy->click();
    QCOMPARE(caption, QStringLiteral("Corvane' Privacy Policy"));
    QCOMPARE(text, QStringLiteral("The information you provide is for our own internal use only.  We will not sell, "
                                  "rent, lease, or otherwise disclose the information you provide to any third parties."));
    // Places a width of 975 twips in the middle of the outer width, frame included. Dividing by
    // 2.0 keeps a half twip until px() rounds.
    QCOMPARE(okLeft, px((twipsFromPx(outerWidth) - 975) / 2.0));
    // One pixel of play allows for the rounding when an odd and an even size are centred on each
    // other.
    QVERIFY(qAbs(centreOffset.x()) <= 1 && qAbs(centreOffset.y()) <= 1);
}

void TestFrmRegister::diagnosticGesture()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    QCOMPARE(w.lblDebugMode->text(), QString());
    QCOMPARE(w.lblDebugMode->frameShape(), QFrame::NoFrame);
    // wrong buttons or keys do nothing
    w.lblDebugMode_MouseMove(1, 6);
    w.lblDebugMode_MouseMove(2, 7);
    w.lblDebugMode_MouseMove(2, 2);
    QVERIFY(f.doubles.dialogs.events.isEmpty());

    // a real mouse move with the right button and Ctrl+Alt held
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w.lblDebugMode->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(w.lblDebugMode, &move);
    QCOMPARE(w.DebugMode(), true);
    QCOMPARE(w.lblDebugMode->text(), QStringLiteral("Debug On"));
    // Repeating the gesture switches the mode off again. The direct call with 2 and 6 stands for
    // the same input as the event above.
    w.lblDebugMode_MouseMove(2, 6);
    QCOMPARE(w.DebugMode(), false);
    QCOMPARE(w.lblDebugMode->text(), QString());
    const auto boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].text, QStringLiteral("Debug Mode is ON."));
    QCOMPARE(boxes[1].text, QStringLiteral("Debug Mode is OFF."));
    for (const auto &box : boxes) {
        QCOMPARE(box.title, QStringLiteral("Register Corvane Software"));
        QCOMPARE(box.icon, Dialogs::Icon::None);
        QCOMPARE(box.buttons, Dialogs::Buttons::Ok);
    }
    QCOMPARE(f.doubles.dialogs.beeps(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFrmRegister)
#include "tst_frmregister.moc"
