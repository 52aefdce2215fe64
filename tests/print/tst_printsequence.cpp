/*
 * Drives corvane::printFaxPage with a RecordingPrinter and checks the exact order of the calls it
 * makes, not just the printed text. fullTrace builds the expected calls by hand for a given
 * Courier family. The success cases compare the whole recording with it, and the failure cases cut
 * the same trace at the call that is made to fail. A change in the order of font, line or endDoc
 * calls therefore has to be made in fullTrace too.
 */
#include "print/printsequence.h"

#include "doubles.h"

#include <QTest>

using namespace Qt::StringLiterals;
using corvane::test::RecordingPrinter;

namespace {

// Distinct texts, so the trace shows which line went out in which font.
QStringList pageLines()
{
    QStringList lines;
    for (int i = 0; i < 34; ++i)
        lines.append(u"text %1"_s.arg(i));
    return lines;
}

QString lineCall(const QString &font, const QString &size, const QString &text)
{
    return u"line:%1@%2:%3"_s.arg(font, size, text);
}

// The calls of a whole print on a printer that starts in DejaVu Sans Mono at 10.6 points.
// `courier` is the family the search should pick, empty when none qualifies.
QStringList fullTrace(const QString &courier)
{
    const QStringList lines = pageLines();
    QStringList calls = {lineCall(u"DejaVu Sans Mono"_s, u"10.6"_s, lines.at(0)), u"font="_s,
                         u"font=DejaVu Sans Mono,10.6"_s};
    // An empty family drops both the change and the restore: 37 calls (1 line, 2 font texts, 33
    // lines, endDoc) against 41 with a Courier.
    if (!courier.isEmpty())
        calls << u"fontName="_s + courier << u"fontSize=12"_s;
    for (int i = 1; i < lines.size(); ++i) {
        calls << (courier.isEmpty() ? lineCall(u"DejaVu Sans Mono"_s, u"10.6"_s, lines.at(i))
                                    : lineCall(courier, u"12"_s, lines.at(i)));
    }
    calls << u"endDoc"_s;
    // Restored to the recorded size, which was taken as a whole number.
    if (!courier.isEmpty())
        calls << u"fontName=DejaVu Sans Mono"_s << u"fontSize=11"_s;
    return calls;
}

// The lower-case entry stands before "Courier New", so a search that ignored case would pick the
// wrong family and break the trace.
const QStringList kWithCouriers = {u"DejaVu Sans Mono"_s, u"courier new"_s, u"Courier New"_s,
                                   u"Courier"_s, u"Courier 10 Pitch"_s};

} // namespace

class TestPrintSequence : public QObject
{
    Q_OBJECT

private slots:
    void fontSearch_data();
    void fontSearch();
    void fitsTheLineWidth();
    void failure_data();
    void failure();
};

void TestPrintSequence::fontSearch_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QString>("chosen");

    QTest::addRow("Courier New listed before Courier")
        << QStringList{u"DejaVu Sans Mono"_s, u"Courier New"_s, u"Courier"_s} << u"Courier New"_s;
    QTest::addRow("plain Courier") << QStringList{u"Arial"_s, u"Courier"_s} << u"Courier"_s;
    QTest::addRow("lower-case courier is another family")
        << QStringList{u"courier new"_s, u"COURIER"_s, u"Courier 10 Pitch"_s} << u"Courier 10 Pitch"_s;
    // "Courie" is one letter short of a match. The null QString sends fullTrace down its branch
    // without a Courier.
    QTest::addRow("no Courier at all")
        << QStringList{u"DejaVu Sans Mono"_s, u"courier new"_s, u"Nimbus Mono PS"_s, u"Courie"_s}
        << QString();
    QTest::addRow("no fonts listed") << QStringList{} << QString();
}

void TestPrintSequence::fontSearch()
{
    QFETCH(QStringList, families);
    QFETCH(QString, chosen);

    RecordingPrinter printer;
    printer.families = families;
    printer.m_fontSize = 10.6;
    // A marker text, so that a successful print which clears or overwrites the error is noticed.
    QString error = u"untouched"_s;

    QVERIFY(corvane::printFaxPage(printer, pageLines(), &error));

    QCOMPARE(printer.calls, fullTrace(chosen));
    QCOMPARE(printer.lines, pageLines());
    QCOMPARE(error, u"untouched"_s);
}

void TestPrintSequence::fitsTheLineWidth()
{
    // The width is the chosen font's (Courier at 12 points here), not the first line's.
    RecordingPrinter printer;
    printer.families = kWithCouriers;
    printer.columns = 40;
    printer.rows = 40;
    QStringList lines = pageLines();
    // The value starts at column 23 (12 blanks and 11 characters of "FULL NAME: "). Up to "Hill"
    // the line has 36 characters, and " County" would make 43, over the 40 columns.
    lines[8] = u"            FULL NAME: Ann Lee, Hill County Works of Springfield"_s;
    QString error;

    QVERIFY(corvane::printFaxPage(printer, lines, &error));

    QStringList expected = pageLines();
    expected[8] = u"            FULL NAME: Ann Lee, Hill"_s;
    // Continuations are indented to column 23: "County Works of" ends at 38, so "Springfield"
    // needs a third line. The page grows from 34 to 36 lines, within the 40 rows.
    expected.insert(9, u"                       County Works of"_s);
    expected.insert(10, u"                       Springfield"_s);
    QCOMPARE(printer.lines, expected);
    QVERIFY(printer.calls.contains(lineCall(u"Courier New"_s, u"12"_s, expected.at(10))));
}

void TestPrintSequence::failure_data()
{
    QTest::addColumn<int>("failAtLine");
    QTest::addColumn<bool>("failEndDoc");
    QTest::addColumn<QString>("firstMissingCall");

    QTest::addRow("first line") << 0 << false << lineCall(u"DejaVu Sans Mono"_s, u"10.6"_s, u"text 0"_s);
    QTest::addRow("first line after the font change") << 1 << false << lineCall(u"Courier New"_s, u"12"_s, u"text 1"_s);
    QTest::addRow("middle line") << 17 << false << lineCall(u"Courier New"_s, u"12"_s, u"text 17"_s);
    QTest::addRow("last line") << 33 << false << lineCall(u"Courier New"_s, u"12"_s, u"text 33"_s);
    // No line has index -1, so all 34 go out and endDoc is the call that fails.
    QTest::addRow("end of document") << -1 << true << u"endDoc"_s;
}

void TestPrintSequence::failure()
{
    QFETCH(int, failAtLine);
    QFETCH(bool, failEndDoc);
    QFETCH(QString, firstMissingCall);

    RecordingPrinter printer;
    printer.families = kWithCouriers;
    printer.m_fontSize = 10.6;
    printer.failAtLine = failAtLine;
    printer.failEndDoc = failEndDoc;
    printer.error = u"The printer \"Office\" could not start the document (state: error)."_s;
    QString error;

    QVERIFY(!corvane::printFaxPage(printer, pageLines(), &error));

    QCOMPARE(error, printer.error);
    // Everything up to the failing call happened, nothing after it: no further lines, no end of
    // document, no font restore.
    const QStringList trace = fullTrace(u"Courier New"_s);
    const qsizetype failing = trace.indexOf(firstMissingCall);
    // Without this check a mistyped row would give -1, and mid(0, -1) returns the whole list.
    QVERIFY(failing >= 0);
    QCOMPARE(printer.calls, trace.mid(0, failing));
}

QTEST_GUILESS_MAIN(TestPrintSequence)
#include "tst_printsequence.moc"
