// Print Faxable Form with the real printer adapter when no print service can be reached.
#include "uifixture.h"

#include "qt/qtprinter.h"

using namespace corvane;
using namespace corvane::test;

// Clicks Print Faxable Form with the real QtPrinter while CUPS_SERVER leads nowhere, and checks
// that the user is told why, the window stays open and the saved entries survive.
class TestPrintPathNoPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    void failureNamesTheReason();
};

void TestPrintPathNoPrinter::failureNamesTheReason()
{
    // Only checks that the variable is set; whoever starts the test must make sure that nothing
    // listens there.
    QVERIFY2(!qgetenv("CUPS_SERVER").isEmpty(), "run with CUPS_SERVER pointing where nothing listens");
    WindowFixture f;
    f.adjustPlatform = [](Platform &p) { p.openPrinter = [] { return std::make_unique<QtPrinter>(); }; };
    const QByteArray previous = "an earlier run's entries\r\n";
    // With a file already in place, the last check can tell an untouched save from one overwritten
    // or emptied.
    f.writeSaved(previous);
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    f.fillValid();
    w.cmdRegister[1]->click();
    const QStringList trace = f.doubles.dialogs.trace();
    QCOMPARE(trace.size(), 2);
    QCOMPARE(trace[0], QStringLiteral("beep"));
    const QString prefix = QStringLiteral("box:An error occurred while printing the Registration form.\r");
    QVERIFY2(trace[1].startsWith(prefix), qPrintable(trace[1]));
    // The text after the prefix is the printer's reason; only one word of it is required, so its
    // wording may vary.
    QVERIFY2(trace[1].mid(prefix.size()).contains(QStringLiteral("printer")), qPrintable(trace[1]));
    QVERIFY(w.window.isVisible());
    QCOMPARE(f.ended->size(), 0);
    QCOMPARE(f.readSaved(), previous);
}

QTEST_MAIN(TestPrintPathNoPrinter)
#include "tst_printpath_noprinter.moc"
