/*
 * Prints through a real CUPS queue and checks the PDF that comes out, using pdfinfo for the page
 * count and pdftotext for the words. The set-up step has to run first, because it finds the folder
 * where the PDFs land. Each row then records that folder and the job list before printing, so that
 * what was there already is not counted, and waits for the scheduler to finish before looking
 * again.
 */
#include "print/faxpage.h"
#include "print/printsequence.h"
#include "qt/qtprinter.h"

#include "cupsqueue.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>


using namespace Qt::StringLiterals;

namespace {

using namespace corvane::test;

corvane::Registration samplePage()
{
    corvane::Registration input;
    input.swName = u"Nextra-30"_s;
    // One text per box, by position: index 8, the email address, is empty, and the version is at
    // index 11.
    input.fields = {u"Ada Smith"_s, u"Acme Controls"_s, u"1 Main St"_s, u"Suite 2"_s,
                    u"Springfield"_s, u"IL"_s, u"62701"_s, u"USA"_s, u""_s, u"555-0100"_s,
                    u"555-0101"_s, u"3.10"_s, u"12345"_s, u"Dealer Supply"_s};
    input.windows = u"Windows 2000"_s;
    input.hmi = u"{Choose One}"_s;
    input.plc = u"Siemens S7-300"_s;
    input.app = u"Bottling line with six terminals on one controller network, two shifts."_s;
    return input;
}

} // namespace

// The adapter against a real CUPS scheduler with a cups-pdf queue as the default printer.
class TestQtPrinterCups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void prints_data();
    void prints();

private:
    QString m_pdfFolder;
};

void TestQtPrinterCups::initTestCase()
{
    const PdfQueue queue;
    if (!queue.ready())
        QSKIP(qPrintable(queue.unavailable()));
    m_pdfFolder = queue.pdfFolder();
    // Jobs still waiting from earlier would drop their PDFs after the snapshot in prints() and be
    // counted as its own.
    QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 60000);
}

void TestQtPrinterCups::prints_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("onePage");

    QTest::addRow("fax page")
        << corvane::faxPageLines(samplePage(), QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)))
        << true;
    // More lines than a page holds go on to the next page instead of off the paper.
    QStringList numbered;
    for (int i = 1; i <= 150; ++i)
        numbered.append(u"            line %1"_s.arg(i, 3, 10, QLatin1Char('0')));
    QTest::addRow("longer than a page") << numbered << false;
}

void TestQtPrinterCups::prints()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, onePage);

    const QMap<QString, QDateTime> before = pdfsIn(m_pdfFolder);
    const QSet<QString> jobsBefore = jobs();

    // A document dropped before its end must never reach the queue.
    {
        corvane::QtPrinter abandoned;
        QVERIFY2(abandoned.printLine(u"ABANDONED DOCUMENT"_s), qPrintable(abandoned.errorText()));
    }

    corvane::QtPrinter printer;
    QString error;
    QVERIFY2(corvane::printFaxPage(printer, lines, &error), qPrintable(error));

    // An empty queue alone does not show that the PDF has been written, so both conditions are
    // awaited, for up to a minute.
    QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() && !newPdfs(before, m_pdfFolder).isEmpty(), 60000);
    // One job: the abandoned document was never spooled (its PDF would share the file name).
    QCOMPARE((jobs() - jobsBefore).size(), 1);
    const QStringList added = newPdfs(before, m_pdfFolder);
    QCOMPARE(added.size(), 1);
    const QString pdf = added.first();
    // A failing check returns from the function early; the guard removes the PDF on that path too.
    const auto removePdf = qScopeGuard([&] { QFile::remove(pdf); });
    QVERIFY2(QFileInfo(pdf).fileName().startsWith(u"Corvane_registration_form"_s), qPrintable(pdf));

    const Run info = run(u"pdfinfo"_s, {pdf});
    QVERIFY2(info.exitCode == 0, qPrintable(info.err));
    // Multiline matching lets ^ and $ hold at the one line inside the whole report: "Pages:   2"
    // captures "2".
    const QRegularExpressionMatch pages
        = QRegularExpression(u"^Pages:\\s+(\\d+)$"_s, QRegularExpression::MultilineOption).match(info.out);
    QVERIFY2(pages.hasMatch(), qPrintable(info.out));
    if (onePage)
        QCOMPARE(pages.captured(1).toInt(), 1);
    else
        QVERIFY2(pages.captured(1).toInt() > 1, qPrintable(info.out));

    const Run text = run(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY2(text.exitCode == 0, qPrintable(text.err));
    QCOMPARE(visibleText(text.out.split(u'\n')), visibleText(lines));
}

QTEST_MAIN(TestQtPrinterCups)
#include "tst_qtprinter_cups.moc"
