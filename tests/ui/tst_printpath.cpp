// Print Faxable Form on the real main window, over a recording printer.
#include "uifixture.h"

#include "print/faxpage.h"

#include <QPlainTextEdit>

using namespace corvane;
using namespace corvane::test;

// Clicks Print Faxable Form, cmdRegister[1], on the real main window while doubles stand in for
// the printer and the message boxes. Each test builds its own WindowFixture, fills the form,
// clicks, and then reads what the doubles recorded. Together they pin the order of the steps: bad
// input stops the run before a printer is opened, and a failed print leaves nothing saved and the
// window open for another try.
class TestPrintPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    // Runs after every test and data row, so a modal window left by one cannot take the input of
    // the next.
    void cleanup() { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }
    void printsSavesAndEnds();
    void failureKeepsWindow_data();
    void failureKeepsWindow();
    void validationStopsThePrint();
};

void TestPrintPath::printsSavesAndEnds()
{
    WindowFixture f;
    // Courier New and Courier are both on offer, so the font check below also shows which one the
    // page picks.
    f.doubles.printer.families = {QStringLiteral("DejaVu Sans"), QStringLiteral("Courier New"), QStringLiteral("Courier")};
    RegisterProbe &w = f.open(QStringLiteral("/sw:N /ve:300 "));
    f.fillValid(QString()); // e-mail is not needed for a fax
    w.txtApp->setPlainText(QStringLiteral("Bottling line"));
    w.cmdRegister[1]->click();

    QVERIFY2(f.doubles.dialogs.events.isEmpty(), qPrintable(f.doubles.dialogs.trace().join(u'|')));
    const QStringList &printed = f.doubles.printer.lines;
    // Checked before the lines are indexed: a failed QCOMPARE returns, so a short page cannot be
    // read past its end.
    QCOMPARE(printed.size(), 34);
    QCOMPARE(printed[4], QStringLiteral("            ** Corvane Nextra-30 Registration"));
    QCOMPARE(printed[6], QStringLiteral("            ** Printed on Mar 05, 2026 at 02:07:09 pm."));
    QCOMPARE(printed[16], QStringLiteral("            EMAIL ADDRESS: "));
    QCOMPARE(printed[22], QStringLiteral("            PRODUCT: Nextra-30"));
    // The text is padded to 50 columns after the 12-blank margin: 13 characters plus 37 blanks.
    QCOMPARE(printed[29], QStringLiteral("            Bottling line") + QString(37, QLatin1Char(' ')));
    // the first line in the printer's own font, the body in Courier New at 12 points
    QVERIFY(f.doubles.printer.calls.first().startsWith(QStringLiteral("line:DejaVu Sans Mono@10:")));
    QVERIFY(f.doubles.printer.calls.contains(QStringLiteral("line:Courier New@12:            PRODUCT: Nextra-30")));
    QVERIFY(f.doubles.printer.calls.contains(QStringLiteral("endDoc")));
    QCOMPARE(f.doubles.printer.fontName(), QStringLiteral("DejaVu Sans Mono"));

    QCOMPARE(f.ended->size(), 1);
    const QByteArray saved = f.readSaved();
    QVERIFY(saved.startsWith("Ann Lee\r\nAcme\r\n"));
    QVERIFY(saved.endsWith("Bottling line\r\n3.00\r\nNextra-30\r\n"));
}

void TestPrintPath::failureKeepsWindow_data()
{
    QTest::addColumn<int>("failAtLine");
    QTest::addColumn<bool>("failEndDoc");
    QTest::addRow("first line") << 0 << false;
    QTest::addRow("middle of the page") << 17 << false;
    // -1 means that no line fails, so this row gets through the whole page and fails only when the
    // document is ended.
    QTest::addRow("end of the document") << -1 << true;
}

void TestPrintPath::failureKeepsWindow()
{
    QFETCH(int, failAtLine);
    QFETCH(bool, failEndDoc);
    WindowFixture f;
    f.doubles.printer.failAtLine = failAtLine;
    f.doubles.printer.failEndDoc = failEndDoc;
    f.doubles.printer.error = QStringLiteral("The printer \"Office\" is out of paper.");
    RegisterProbe &w = f.open();
    f.fillValid();
    w.cmdRegister[1]->click();
    QCOMPARE(f.doubles.dialogs.trace(),
             QStringList({"beep", "box:An error occurred while printing the Registration form.\rThe printer \"Office\" is out of paper."}));
    QCOMPARE(f.doubles.dialogs.boxes().first().title, QStringLiteral("Software Registration"));
    QCOMPARE(f.doubles.dialogs.boxes().first().icon, Dialogs::Icon::Information);
    QVERIFY(!QFile::exists(f.savedPath()));
    QVERIFY(w.window.isVisible());
    QCOMPARE(f.ended->size(), 0);

    // The user may try again, and this time it prints.
    f.doubles.printer.failAtLine = -1;
    f.doubles.printer.failEndDoc = false;
    // When ending the document fails, the first try has already sent its page, which would be
    // counted with the second.
    f.doubles.printer.lines.clear();
    w.cmdRegister[1]->click();
    QCOMPARE(f.doubles.printer.lines.size(), 34);
    QCOMPARE(f.ended->size(), 1);
}

void TestPrintPath::validationStopsThePrint()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    f.fillValid();
    // Clearing one field of a valid form leaves the name as the only thing to complain about.
    w.txtRegInfo[0]->clear();
    w.cmdRegister[1]->click();
    QCOMPARE(f.doubles.dialogs.trace(), QStringList({"beep", "box:Full Name is required."}));
    QCOMPARE(f.doubles.printersOpened, 0);
    QVERIFY(!QFile::exists(f.savedPath()));
}

QTEST_MAIN(TestPrintPath)
#include "tst_printpath.moc"
