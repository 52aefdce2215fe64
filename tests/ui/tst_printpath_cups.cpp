// Print Faxable Form on the real main window through the real printer adapter and a CUPS PDF queue.
#include "uifixture.h"

#include "cupsqueue.h"
#include "qt/qtprinter.h"

#include <QPlainTextEdit>
#include <QScopeGuard>

using namespace corvane;
using namespace corvane::test;

// Prints through the real QtPrinter into a CUPS queue that writes PDF files, then reads the page
// back with pdfinfo and pdftotext. The queue is set up once in initTestCase and held in m_queue
// until cleanupTestCase. The new file is found by comparing the output folder before and after the
// click, so no other job may be finishing meanwhile.
class TestPrintPathCups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_queue.reset(); }
    void printsOnePage();

private:
    std::unique_ptr<PdfQueue> m_queue;
};

void TestPrintPathCups::initTestCase()
{
    quietPlatformWarnings();
    m_queue = std::make_unique<PdfQueue>();
    // A skip in initTestCase skips the whole test case, so a machine without a usable queue
    // reports no failure.
    if (!m_queue->ready())
        QSKIP(qPrintable(m_queue->unavailable()));
    // A job still running could deliver its PDF after the folder is listed and pass for this
    // test's page.
    QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 60000);
}

void TestPrintPathCups::printsOnePage()
{
    WindowFixture f;
    f.doubles.clock.at = QDateTime(QDate(2026, 12, 1), QTime(9, 5, 0));
    f.adjustPlatform = [](Platform &p) { p.openPrinter = [] { return std::make_unique<QtPrinter>(); }; };
    const QMap<QString, QDateTime> before = pdfsIn(m_queue->pdfFolder());
    RegisterProbe &real = f.open(QStringLiteral("/sw:B /ve:250 "));
    f.fillValid();
    real.txtApp->setPlainText(QStringLiteral("Packaging machine with two RT-22 panels"));
    real.cmdRegister[1]->click();
    QVERIFY2(f.doubles.dialogs.boxes().isEmpty(), qPrintable(f.doubles.dialogs.trace().join(u'|')));
    QCOMPARE(f.ended->size(), 1);
    QVERIFY(f.readSaved().endsWith("Brevia-50\r\n"));

    // Both conditions are needed: an idle queue may not have delivered the file yet, and a file
    // may appear while its job is still running.
    QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() && !newPdfs(before, m_queue->pdfFolder()).isEmpty(), 60000);
    const QStringList added = newPdfs(before, m_queue->pdfFolder());
    QCOMPARE(added.size(), 1);
    // Removes the PDF on every way out, including the early return of a failed check; the size
    // check above guarantees that there is a first entry.
    const auto removePdf = qScopeGuard([&] { QFile::remove(added.first()); });
    const Run info = run(QStringLiteral("pdfinfo"), {added.first()});
    // The line break in the pattern keeps a count such as 12 from matching as 1.
    QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info.out));
    const Run text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), added.first(), QStringLiteral("-")});
    const QStringList got = visibleText(text.out.split(u'\n'));
    const QStringList expected = visibleText({
        "** Corvane Brevia-50 Registration", "** Fax to (555) 010-4477", "** Printed on Dec 01, 2026 at 09:05:00 am.",
        "FULL NAME: Ann Lee", "COMPANY NAME: Acme", "ADDRESS: 1 Main St", "ADDRESS2: ", "CITY: Springfield",
        "STATE/PROVINCE: IL", "ZIP/POSTAL CODE: 62701", "COUNTRY: USA", "EMAIL ADDRESS: ann@example.com",
        "PHONE: 555-0100", "FAX: ", "VERSION: 2.00", "SERIAL NUMBER: 12345", "PURCHASED FROM: Dealer",
        "PRODUCT: Brevia-50", "WINDOWS VERSION: {Choose One}", "HMI VERSION: {Choose One}",
        "PLC / CONTROLLER: {Choose One}", "APPLICATION INFO:", "Packaging machine with two RT-22 panels"});
    QCOMPARE(got, expected);
}

QTEST_MAIN(TestPrintPathCups)
#include "tst_printpath_cups.moc"
