// Start-up, the product pick, Register Later with the saved file, validation and typing,
// each on the real main window.
#include "testfiles.h"
#include "testfiles.h"
#include "uifixture.h"

#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Builds the 21 values of a saved registration in file order. Positions 0 to 13 are the text
// fields, with 7 preset to "USA"; 14 to 17 are list rows written as numbers; 18 is the application
// text; 19 is "3.10" and 20 the product name. Tests change single positions, so a value added or
// removed here shifts the indexes they use.
QStringList emptyRecord()
{
    QStringList values;
    for (int i = 0; i < 14; ++i)
        values << (i == 7 ? QStringLiteral("USA") : QString());
    values << "0" << "0" << "0" << "0" << "" << "3.10" << "Software";
    return values;
}

// Returns the list's texts in row order, so one comparison checks the wording, the order and the
// number of entries together.
QStringList entries(const QComboBox *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->itemText(i);
    return result;
}

} // namespace

// Each test function builds its own WindowFixture, sets up labels or a saved file, and only then
// calls open, because start-up reads both. It then drives the window through the RegisterProbe and
// checks two things: the widgets, and the fixture's doubles, which record beeps and message boxes
// in order. Slots ending in _data supply the rows for the slot of the same name, which runs once
// per row.
class TestRegisterFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each row. It waits for the last modal box to close, so one that is
    // still open fails the row that left it and does not disturb the next.
    void cleanup() { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }
    void startupCases_data();
    void startupCases();
    void diagnosticStartupBoxes();
    void productPick();
    void laterWritesFile_data();
    void laterWritesFile();
    void saveFailureKeepsWindow();
    void validationOnWindow_data();
    void validationOnWindow();
    void typing_data();
    void typing();
    void altTypesNothing_data();
    void altTypesNothing();
    void lineBreaksBecomeBlanks_data();
    void lineBreaksBecomeBlanks();
    void pasteIsNotFiltered();
};

void TestRegisterFlow::initTestCase()
{
    quietPlatformWarnings();
    // A program folder that cannot be written sends user.dat to the per-user data folder: keep that
    // folder inside the test.
    static QTemporaryDir dataHome;
    // The directory object is static because the variable must point to an existing folder for the
    // whole run; a local one would be deleted when this function returns.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
}

void TestRegisterFlow::startupCases_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("label");         // on drive D, empty for none
    QTest::addColumn<QByteArray>("saved");      // empty for no file
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<bool>("controllerShown");
    QTest::addColumn<bool>("productTabStop");
    QTest::addColumn<bool>("versionTabStop");
    QTest::addColumn<bool>("serialTabStop");
    QTest::addColumn<int>("osRow");

    // This record differs from the defaults in every value the rows look at, so a row can tell
    // whether the file was read or passed over.
    QStringList nextra = emptyRecord();
    nextra[0] = "Bo Chen";
    nextra[11] = "3.00";
    nextra[12] = "12345";
    nextra[14] = "5"; // a product position that disagrees with the name: the name wins
    nextra[15] = "2";
    nextra[20] = "Nextra-30";

    // The label wins over both switches and file: "L310_12345" gives Lumora-10, version 3.10 and
    // serial 12345, although the switches ask for V and 2.00. Full Name stays empty, which shows
    // that the saved "Bo Chen" was not loaded. Values that are already known lose their tab stop.
    QTest::addRow("usable volume label") << "/ip:D /sw:V /ve:200" << "L310_12345" << crlfLinesUtf8(nextra) << 1
                                         << "Lumora-10" << "3.10" << "12345" << "" << true << false << false << false << 0;
    // "X310_12345" names no usable product, so the switches decide: V gives Vantik-20 and 200
    // becomes 2.00. No serial comes from a switch, so that box is empty and remains a tab stop.
    QTest::addRow("label unusable, switches") << "/ip:D /sw:V /ve:200" << "X310_12345" << QByteArray() << 2
                                              << "Vantik-20" << "2.00" << "" << "" << true << false << false << true << 0;
    // With no arguments the file fills the window. The product row is 3, found by the name
    // "Nextra-30", not the stored position 5, while position 15 selects operating system row 2.
    QTest::addRow("no arguments, saved file") << "" << "" << crlfLinesUtf8(nextra) << 3 << "Nextra-30" << "3.00" << "12345"
                                              << "Bo Chen" << true << false << false << false << 2;
    QTest::addRow("no arguments, no file") << "" << "" << QByteArray() << 0 << "Software" << "" << "" << ""
                                           << false << true << true << true << 0;
    // Here 120 becomes version 1.20. The controller list and its label are hidden for this
    // product, and the arguments end in a blank that must not upset the parsing.
    QTest::addRow("product Q hides the controller question")
        << "/sw:Q /ve:120 " << "" << QByteArray() << 4 << "Quillon-40" << "1.20" << "" << "" << false << false
        << false << true << 0;
}

void TestRegisterFlow::startupCases()
{
    QFETCH(QString, arguments);
    QFETCH(QString, label);
    QFETCH(QByteArray, saved);
    QFETCH(QString, name);
    WindowFixture f;
    // Labels and the saved file have to be in place before open, since start-up looks at them once
    // while the window is being made.
    if (!label.isEmpty())
        f.doubles.volumeLabels.labels.insert(QLatin1Char('D'), label);
    if (!saved.isEmpty())
        f.writeSaved(saved);
    RegisterProbe &w = f.open(arguments);

    // QTEST compares with the named column of the current row, so the columns used only this way
    // need no QFETCH.
    QTEST(w.cboSoftware->currentIndex(), "product");
    QCOMPARE(w.SWName(), name);
    QCOMPARE(w.Title(), name + QStringLiteral(" Registration"));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Register Corvane' ") + name);
    QTEST(w.txtRegInfo[11]->text(), "version");
    QTEST(w.txtRegInfo[12]->text(), "serial");
    QTEST(w.txtRegInfo[0]->text(), "fullName");
    QCOMPARE(w.txtRegInfo[7]->text(), QStringLiteral("USA"));
    QTEST(w.cboPLC->isVisible(), "controllerShown");
    QTEST(w.lblSurvey[3]->isVisible(), "controllerShown");
    // Focus policy is a set of flags; the test masks out the Tab bit, because a box without a tab
    // stop can still be reached with the mouse.
    QTEST(bool(w.cboSoftware->focusPolicy() & Qt::TabFocus), "productTabStop");
    QTEST(bool(w.txtRegInfo[11]->focusPolicy() & Qt::TabFocus), "versionTabStop");
    QTEST(bool(w.txtRegInfo[12]->focusPolicy() & Qt::TabFocus), "serialTabStop");
    QCOMPARE(w.RegFormLoaded(), true);
    QCOMPARE(w.cboSoftware->count(), 6);
    QTEST(w.cboWinVer->currentIndex(), "osRow");
    // None of the start-up rows may beep or show a box, whatever the label, switches or file
    // contain.
    QVERIFY(f.doubles.dialogs.events.isEmpty());
    if (w.SW_ID() == QStringLiteral("Q")) {
        QCOMPARE(w.cboHMIVer->count(), 20);
        // Started directly with this product, the controller list is never filled. productPick
        // shows the other path, where a list filled earlier keeps its content when it is hidden.
        QCOMPARE(w.cboPLC->count(), 0);
        QCOMPARE(w.cboWinVer->itemText(1), QStringLiteral("Windows 3.1 / 3.11"));
    }
    if (name == QStringLiteral("Software")) {
        // Without a product the HMI list holds just the prompt and "Multiple", while the operating
        // system list already has all 7 rows.
        QCOMPARE(entries(w.cboHMIVer), QStringList({"{Choose One}", "Multiple"}));
        QCOMPARE(w.cboWinVer->count(), 7);
    }
}

void TestRegisterFlow::diagnosticStartupBoxes()
{
    WindowFixture f;
    // The dot in the serial part is dropped, so the first box shows "N120_12345". The second box
    // shows the same label taken apart: N, then 120 as 1.20, then 12345.
    f.doubles.volumeLabels.labels.insert(QLatin1Char('E'), QStringLiteral("N120_123.45"));
    RegisterProbe &w = f.open(QStringLiteral("/#nml_mzicr_tyny# /ip:E"), false);
    const auto boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].text, QStringLiteral("N120_12345"));
    QCOMPARE(boxes[0].title, QStringLiteral("Volume Name"));
    QCOMPARE(boxes[0].icon, Dialogs::Icon::Information);
    QCOMPARE(boxes[1].text, QStringLiteral("SW ID: N, Version: 1.20, Serial Num: 12345"));
    QCOMPARE(boxes[1].title, QStringLiteral("Register Corvane Software"));
    QCOMPARE(boxes[1].icon, Dialogs::Icon::None);
    QCOMPARE(w.DebugMode(), true);
    QCOMPARE(w.lblDebugMode->text(), QString()); // the marker stays blank
    // the first gesture switches the mode off
    w.lblDebugMode_MouseMove(2, 6);
    QCOMPARE(f.doubles.dialogs.boxes().last().text, QStringLiteral("Debug Mode is OFF."));
}

void TestRegisterFlow::productPick()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    // A change of the selection is a pick.
    auto pick = [&w](int row) { w.cboSoftware->setCurrentIndex(row); };
    // Row 2 refills the HMI and controller lists for Vantik-20, but both titles still say
    // "Software": they are set at start-up and a later pick leaves them alone.
    pick(2);
    QCOMPARE(w.SW_ID(), QStringLiteral("V"));
    QCOMPARE(w.SWName(), QStringLiteral("Vantik-20"));
    QCOMPARE(w.cboHMIVer->count(), 5);
    QCOMPARE(w.cboPLC->count(), 18);
    QVERIFY(w.cboPLC->isVisible());
    QCOMPARE(w.cboWinVer->count(), 7); // filled at start-up only
    QCOMPARE(w.Title(), QStringLiteral("Software Registration"));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Register Corvane' Software"));

    pick(1);
    // A controller is chosen first so that the next pick can show that hiding the list does not
    // clear the choice.
    w.cboPLC->setCurrentIndex(w.cboPLC->findText(QStringLiteral("Delta DVP")));
    pick(4);
    QVERIFY(!w.cboPLC->isVisible());
    QVERIFY(!w.lblSurvey[3]->isVisible());
    QCOMPARE(w.cboPLC->currentText(), QStringLiteral("Delta DVP"));
    QCOMPARE(w.cboHMIVer->count(), 20);

    // Row 0 is the prompt and not a product. The pick is answered with a beep and a box, and the
    // product id, name and HMI list stay those of row 4.
    pick(0);
    QCOMPARE(f.doubles.dialogs.trace(), QStringList({"beep", "box:Please select a Software product."}));
    QCOMPARE(f.doubles.dialogs.boxes().first().title, QStringLiteral("Software Registration"));
    QCOMPARE(w.SW_ID(), QStringLiteral("Q"));
    QCOMPARE(w.SWName(), QStringLiteral("Quillon-40"));
    QCOMPARE(w.cboHMIVer->count(), 20);

    // a real pick through the list, by keyboard
    w.cboSoftware->setFocus();
    // The refused pick leaves the list standing on row 0, so one Down lands on row 1, Lumora-10.
    // Had the row jumped back to 4, the key would have reached row 5.
    QTest::keyClick(w.cboSoftware, Qt::Key_Down);
    QCOMPARE(w.SWName(), QStringLiteral("Lumora-10"));
    QCOMPARE(w.cboHMIVer->count(), 7);
}

void TestRegisterFlow::laterWritesFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("nothing entered") << "empty";
    QTest::addRow("product and serial") << "product";
    QTest::addRow("nothing selected") << "noselection";
    QTest::addRow("application text with line breaks") << "multiline";
}

void TestRegisterFlow::laterWritesFile()
{
    QFETCH(QString, kind);
    // expected starts as the record of an untouched window, and each kind changes only the
    // positions its input should affect. Everything else in the file is thereby checked as well.
    QStringList expected = emptyRecord();
    QString message = QStringLiteral("Please use the 'Register' shortcut in the 'Software' folder to register your software.");
    WindowFixture f;
    {
        RegisterProbe &w = f.open();
        if (kind == QStringLiteral("product")) {
            w.cboSoftware->setCurrentIndex(2); // a pick
            w.txtRegInfo[12]->setText(QStringLiteral("12345"));
            // A pick stores both the row (14) and the name (20). The version at position 11 stays
            // empty, because picking a product does not fill it in.
            expected[12] = "12345";
            expected[14] = "2";
            expected[20] = "Vantik-20";
            message.replace(QStringLiteral("'Software'"), QStringLiteral("'Vantik-20'"));
        } else if (kind == QStringLiteral("noselection")) {
            // A list with nothing selected reports row -1, which is written as "-1" and must come
            // back as -1, not as row 0.
            w.cboWinVer->setCurrentIndex(-1);
            expected[15] = "-1";
        } else if (kind == QStringLiteral("multiline")) {
            w.txtApp->setPlainText(QStringLiteral("line one\nline two\nA & B + C"));
            w.txtRegInfo[1]->setText(QStringLiteral("Smith & Sons"));
            expected[1] = "Smith & Sons";
        }
        w.cmdRegister[2]->click();
        QCOMPARE(f.doubles.dialogs.trace(), QStringList({"beep", "box:" + message}));
        QCOMPARE(f.doubles.dialogs.boxes().first().icon, Dialogs::Icon::Information);
        // The window ends exactly once and is hidden. saveFailureKeepsWindow checks the opposite
        // outcome for the same button.
        QCOMPARE(f.ended->size(), 1);
        QVERIFY(!w.window.isVisible());
    }
    QByteArray bytes = crlfLinesUtf8(expected);
    // Record lines end in CRLF, but breaks inside the application text are written as bare LF. The
    // empty value before "3.10" is the one place where this pattern matches, so the text is put
    // there; passing it through the line helper is avoided.
    if (kind == QStringLiteral("multiline"))
        bytes.replace("\r\n\r\n3.10", "\r\nline one\nline two\nA & B + C\r\n3.10");
    QCOMPARE(f.readSaved(), bytes);

    // The next start without arguments reads it back.
    f.doubles.dialogs.clear();
    RegisterProbe &again = f.open();
    QCOMPARE(again.txtRegInfo[7]->text(), QStringLiteral("USA"));
    if (kind == QStringLiteral("product")) {
        QCOMPARE(again.cboSoftware->currentIndex(), 2);
        QCOMPARE(again.txtRegInfo[12]->text(), QStringLiteral("12345"));
        // Product and serial read from the file are known values, so they leave the tab order and
        // take focus by click only.
        QCOMPARE(again.cboSoftware->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(again.txtRegInfo[12]->focusPolicy(), Qt::ClickFocus);
    } else if (kind == QStringLiteral("noselection")) {
        QCOMPARE(again.cboWinVer->currentIndex(), -1);
    } else if (kind == QStringLiteral("multiline")) {
        QCOMPARE(again.txtApp->toPlainText(), QStringLiteral("line one\nline two\nA & B + C"));
        QCOMPARE(again.txtRegInfo[1]->text(), QStringLiteral("Smith & Sons"));
    } else {
        QCOMPARE(again.cboSoftware->currentIndex(), 0);
    }
    QVERIFY(f.doubles.dialogs.events.isEmpty());
}

void TestRegisterFlow::saveFailureKeepsWindow()
{
    // Neither the program folder nor the per-user data folder can hold a file: both lie under a
    // regular file.
    WindowFixture f;
    const QString blocker = f.folder.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A path below a regular file cannot be created by any user. Read-only permissions would not
    // do, since a test run as root ignores them.
    f.options.programFolder = blocker;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());
    RegisterProbe &w = f.open();
    w.cmdRegister[2]->click();
    // The variable is restored right after the click and before the checks: a failing QCOMPARE
    // returns from the function at once and would leave later tests with the blocked folder.
    qputenv("XDG_DATA_HOME", dataHome);
    const auto boxes = f.doubles.dialogs.boxes();
    // The "Register Later" message comes first and the save error second, so the trace reads beep,
    // box, beep, box, and entry 2 is the error's own beep.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[1].text.startsWith(QStringLiteral("An error occurred while saving the Registration information.\r")));
    // The fixed text is 61 characters long including the carriage return, so more than 62 means
    // that at least two characters of detail follow it.
    QVERIFY(boxes[1].text.size() > 62);
    QCOMPARE(boxes[1].title, QStringLiteral("Software Registration"));
    QCOMPARE(boxes[1].icon, Dialogs::Icon::Information);
    QCOMPARE(f.doubles.dialogs.trace().mid(2, 1), QStringList({"beep"}));
    QVERIFY(w.window.isVisible());
    QCOMPARE(f.ended->size(), 0);

    // An existing file survives a failed save whole: the disk "fills up" mid-way.
    WindowFixture g;
    // The product name is changed so that the old file differs from a default record; finding it
    // unchanged then shows that it was not rewritten.
    const QByteArray previous = crlfLinesUtf8(emptyRecord()).replace("Software", "Brevia-50");
    g.writeSaved(previous);
    RegisterProbe &w2 = g.open();
    // The name alone exceeds the 64 bytes allowed below. The short record in previous is at most
    // 62 bytes and would fit, so without this the save could succeed.
    w2.txtRegInfo[0]->setText(QString(255, QLatin1Char('x')));
    {
        // The limit caps the size of files this process writes. It is kept in its own block so
        // that it covers the click alone and not the reading and comparing afterwards.
        const ResourceLimit tiny(RLIMIT_FSIZE, 64);
        QVERIFY(tiny.active());
        w2.cmdRegister[2]->click();
    }
    QCOMPARE(g.doubles.dialogs.boxes().size(), 2);
    QVERIFY(g.doubles.dialogs.boxes()[1].text.startsWith(QStringLiteral("An error occurred while saving")));
    QCOMPARE(g.readSaved(), previous);
    QVERIFY(w2.window.isVisible());
}

void TestRegisterFlow::validationOnWindow_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Fields are checked in order and the first failure ends the check: city is field 4 and email
    // field 8, so only the city is reported.
    QTest::addRow("city and email empty") << 0 << "city,email" << "City is required." << "txtRegInfo4";
    QTest::addRow("print skips email") << 1 << "email,zip" << "Zip/Postal Code is required." << "txtRegInfo6";
    QTest::addRow("product") << 0 << "product" << "Please select a Software Product." << "cboSoftware";
    QTest::addRow("version") << 1 << "version" << "Please specify the version as 'n.nn'." << "txtRegInfo11";
    // The text set for this row is "Mostly dAmNed fine", so the word is found inside a longer one
    // and in mixed case.
    QTest::addRow("language") << 0 << "language" << "Please use more appropriate language." << "txtApp";
    // Letters Windows-1252 cannot carry stop only the Internet press: the server would read "?".
    const QString unreadable = QStringLiteral(" holds characters that cannot be sent to the registration server: ");
    // Of the two non-ASCII letters in the name only U+0141 is listed, because Windows-1252 does
    // contain the accented o.
    QTest::addRow("a name the server cannot read")
        << 0 << "polish name"
        << QStringLiteral("Full Name") + unreadable + QStringLiteral("\u0141. Please replace them, or use 'Print Faxable Form'.")
        << "txtRegInfo0";
    // Each unreadable letter is listed once, in order of first appearance and separated by blanks.
    // The text has the letter U+0438 twice, yet the message names four letters for five.
    QTest::addRow("an application text the server cannot read")
        << 0 << "cyrillic app"
        << QStringLiteral("The application text") + unreadable
            + QStringLiteral("\u041b \u0438 \u043d \u044f. Please replace them, or use 'Print Faxable Form'.")
        << "txtApp";
}

void TestRegisterFlow::validationOnWindow()
{
    QFETCH(int, button);
    QFETCH(QString, change);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    WindowFixture f;
    RegisterProbe &w = f.open();
    // All fields are valid at first, so the message can come only from what the row changes.
    f.fillValid();
    if (change.contains(QStringLiteral("city")))
        w.txtRegInfo[4]->clear();
    if (change.contains(QStringLiteral("email")))
        w.txtRegInfo[8]->clear();
    if (change.contains(QStringLiteral("zip")))
        w.txtRegInfo[6]->clear();
    if (change == QStringLiteral("product")) {
        w.cboSoftware->setCurrentIndex(0); // the pick's own message comes first
        QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
        // The box from the pick is removed, because the trace below must hold nothing but the
        // answer to the button.
        f.doubles.dialogs.clear();
    }
    if (change == QStringLiteral("version"))
        w.txtRegInfo[11]->setText(QStringLiteral("1.0"));
    if (change == QStringLiteral("language"))
        w.txtApp->setPlainText(QStringLiteral("Mostly dAmNed fine"));
    if (change == QStringLiteral("polish name")) {
        w.txtRegInfo[0]->setText(QStringLiteral("\u0141ukasz W\u00f3jcik"));
        // Setting the name keeps the letter as it is; the objection is raised when the button is
        // pressed, not when the text is entered.
        QCOMPARE(w.txtRegInfo[0]->text(), QStringLiteral("\u0141ukasz W\u00f3jcik"));
    }
    if (change == QStringLiteral("cyrillic app"))
        w.txtApp->setPlainText(QStringLiteral("\u041b\u0438\u043d\u0438\u044f 3"));
    w.cmdRegister[size_t(button)]->click();
    QCOMPARE(f.doubles.dialogs.trace(), QStringList({"beep", "box:" + message}));
    QCOMPARE(f.doubles.dialogs.boxes().first().title, QStringLiteral("Software Registration"));
    QCOMPARE(f.doubles.dialogs.boxes().first().icon, Dialogs::Icon::Information);
    // Focus may move only after the event loop has run, so the comparison is retried instead of
    // made once.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
    // A refused press must leave no trace: no saved file and no printer opened.
    QVERIFY(!QFile::exists(f.savedPath()));
    QCOMPARE(f.doubles.printersOpened, 0);
}

void TestRegisterFlow::typing_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("beeps");
    // The filter judges single characters and not the shape, so "1.2.3" can be typed. The 'n.nn'
    // form is checked when a button is pressed.
    QTest::addRow("version takes digits and dots") << 11 << "1.2.3" << "1.2.3" << 0;
    // Letter, blank and comma are each refused with one beep, which leaves "15" and a count of 3.
    QTest::addRow("version refuses letter, blank, comma") << 11 << "1a ,5" << "15" << 3;
    QTest::addRow("serial refuses the dot") << 12 << "12.3" << "123" << 1;
    QTest::addRow("company refuses & and +") << 1 << "A&B+C" << "ABC" << 2;
    // The row name is a printf format, so the doubled percent sign prints as one; the typed text
    // is plain and has a single one.
    QTest::addRow("phone takes = and %%") << 9 << "1=2%" << "1=2%" << 0;
    QTest::addRow("city refuses an accented letter") << 4 << QStringLiteral("Z\u00FCrich") << "Zrich" << 1;
    // The sixth digit is dropped by the length limit without a beep, unlike a character the filter
    // refuses.
    QTest::addRow("version stops at five") << 11 << "123456" << "12345" << 0;
}

void TestRegisterFlow::typing()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    WindowFixture f;
    RegisterProbe &w = f.open();
    QLineEdit *box = w.txtRegInfo[size_t(field)];
    box->clear();
    box->setFocus();
    for (const QChar c : typed) {
        // The char form of keyClick handles ASCII only. Other letters are sent as key events that
        // carry their text, as a keyboard layout would deliver them.
        if (c.unicode() < 128) {
            QTest::keyClick(box, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    QTEST(box->text(), "shown");
    QTEST(f.doubles.dialogs.beeps(), "beeps");
    QVERIFY(f.doubles.dialogs.boxes().isEmpty());
    // Backspace deletes in every box
    const int before = int(box->text().size());
    // Backspace is a control key that the character filters have to let through. Each row leaves
    // at least one character, so exactly one can be deleted.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text().size(), before - 1);
}

void TestRegisterFlow::altTypesNothing_data()
{
    QTest::addColumn<QString>("target");            // a field's object name
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");              // what the key would type
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("shown");             // after "Ann" and the key

    // The columns are int, and Qt Test requires the streamed type to match exactly, hence the
    // explicit conversions of keys and modifiers.
    const int alt = Qt::AltModifier;
    // Q and Y are no access key of the window; without the rule Alt+Q typed "q".
    QTest::addRow("Alt+Q in Full Name") << "txtRegInfo0" << int(Qt::Key_Q) << "q" << alt << "Ann";
    QTest::addRow("Alt+Shift+Y in City") << "txtRegInfo4" << int(Qt::Key_Y) << "Y" << int(alt | Qt::ShiftModifier) << "Ann";
    QTest::addRow("Alt+Q in the application text") << "txtApp" << int(Qt::Key_Q) << "q" << alt << "Ann";
    QTest::addRow("Alt+5 in Phone") << "txtRegInfo9" << int(Qt::Key_5) << "5" << alt << "Ann";
    // AltGr is the layout's third level, delivered without Alt: it types (US international AltGr+Q).
    QTest::addRow("AltGr+Q in the application text")
        << "txtApp" << int(Qt::Key_Adiaeresis) << QStringLiteral("\u00e4") << int(Qt::GroupSwitchModifier)
        << QStringLiteral("Ann\u00e4");
    QTest::addRow("AltGr+2 in Full Name, German @") << "txtRegInfo0" << int(Qt::Key_At) << "@"
                                                    << int(Qt::GroupSwitchModifier) << "Ann@";
    QTest::addRow("a plain key still types") << "txtRegInfo0" << int(Qt::Key_E) << "e" << 0 << "Anne";
}

void TestRegisterFlow::altTypesNothing()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(QString, shown);

    WindowFixture f;
    RegisterProbe &w = f.open();
    auto *widget = w.window.findChild<QWidget *>(target);
    QVERIFY(widget);
    widget->setFocus();
    // "Ann" is typed first to show that the field has focus and accepts keys; otherwise an
    // unchanged text would prove nothing about Alt.
    QTest::keyClicks(widget, QStringLiteral("Ann"));
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    // Targets must be a line edit or the plain text box, since the two classes read their text
    // through different methods.
    const QString now = qobject_cast<QLineEdit *>(widget) ? qobject_cast<QLineEdit *>(widget)->text()
                                                         : qobject_cast<QPlainTextEdit *>(widget)->toPlainText();
    QCOMPARE(now, shown);
    // An Alt key is swallowed silently. The beep belongs to characters that a field's filter
    // refuses.
    QCOMPARE(f.doubles.dialogs.beeps(), 0);
}

void TestRegisterFlow::lineBreaksBecomeBlanks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("arriving");
    QTest::addColumn<QString>("shown");

    // The address mixes CRLF, a lone CR and a lone LF. Each becomes one blank, so CRLF must be
    // treated as a pair and not give two.
    const QString address = QStringLiteral("12 Main Street\r\nSuite 4\rSpringfield\nIL");
    const QString oneLine = QStringLiteral("12 Main Street Suite 4 Springfield IL");
    for (const char *how : {"paste", "drop", "input method", "set"})
        QTest::addRow("%s", how) << how << address << oneLine;
    // Five more separators count as line breaks: U+2028, U+2029, U+0085, vertical tab and form
    // feed. In the literal, \ve is a vertical tab followed by e, and \ff a form feed followed by
    // f.
    QTest::addRow("Unicode separators") << "paste" << QStringLiteral("a\u2028b\u2029c\u0085d\ve\ff")
                                        << QStringLiteral("a b c d e f");
}

void TestRegisterFlow::lineBreaksBecomeBlanks()
{
    // A one-line field shows a line break as a blank: what it holds, sends and saves is the same.
    QFETCH(QString, how);
    QFETCH(QString, arriving);
    QFETCH(QString, shown);

    WindowFixture f;
    RegisterProbe &w = f.open();
    f.fillValid();
    QLineEdit *box = w.txtRegInfo[2];
    // The field is emptied because the checks compare its whole text and expect the caret at the
    // end of what arrived.
    box->clear();
    box->setFocus();
    if (how == QLatin1String("paste")) {
        QGuiApplication::clipboard()->setText(arriving);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (how == QLatin1String("drop")) {
        // A drop is played as a drag would deliver it: enter, move, then drop. sendEvent returns
        // only when the event has been handled, so the data on the stack outlives all three.
        QMimeData data;
        data.setText(arriving);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
    } else if (how == QLatin1String("input method")) {
        // A commit string enters text without any key press, so a key filter never sees it and the
        // breaks have to be replaced elsewhere.
        QInputMethodEvent commit;
        commit.setCommitString(arriving);
        QApplication::sendEvent(box, &commit);
    } else {
        box->setText(arriving);
    }
    QCOMPARE(box->text(), shown);
    // Nothing was refused: a line break is no key typed.
    QCOMPARE(f.doubles.dialogs.beeps(), 0);
    // The caret stands after what arrived, as after any insertion.
    if (how != QLatin1String("set"))
        QCOMPARE(box->cursorPosition(), int(shown.size()));

    w.cmdRegister[2]->click();
    const QList<QByteArray> lines = f.readSaved().split('\n');
    QVERIFY(lines.size() > 3);
    // Field 2 is the third line of the file, and splitting at LF leaves the CR of the line ending
    // attached. A break still held in the field would cut the address here and push the later
    // values down.
    QCOMPARE(lines.at(2), shown.toUtf8() + '\r');
}

void TestRegisterFlow::pasteIsNotFiltered()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    QGuiApplication::clipboard()->setText(QStringLiteral("A&B"));
    w.txtRegInfo[4]->setFocus();
    // The filters act on keys, so pasted text enters whole, including the "&" that the Company box
    // refuses when typed.
    QTest::keySequence(w.txtRegInfo[4], QKeySequence::Paste);
    QCOMPARE(w.txtRegInfo[4]->text(), QStringLiteral("A&B"));
    QCOMPARE(f.doubles.dialogs.beeps(), 0);
    // in the version box the paste key is refused
    w.txtRegInfo[11]->setFocus();
    // In the version box the paste shortcut itself is turned away with one beep, so the box stays
    // empty. The beep count runs on through the rest of this test.
    QTest::keySequence(w.txtRegInfo[11], QKeySequence::Paste);
    QCOMPARE(w.txtRegInfo[11]->text(), QString());
    QCOMPARE(f.doubles.dialogs.beeps(), 1);
    // the application box has no filter
    w.txtApp->setFocus();
    QTest::keyClicks(w.txtApp, QStringLiteral("A&B+C"));
    QCOMPARE(w.txtApp->toPlainText(), QStringLiteral("A&B+C"));
    // The count is still 1, so typing "&" and "+" in the application box added no beep.
    QCOMPARE(f.doubles.dialogs.beeps(), 1);
}

// The macro supplies main with a QApplication, which the widgets need. The moc include after it
// has to stay, because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRegisterFlow)
#include "tst_registerflow.moc"
