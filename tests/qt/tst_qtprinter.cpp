#include "print/printsequence.h"
#include "qt/qtprinter.h"

#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The adapter without any reachable print service. CUPS clients keep the first server they
// talked to for the whole process, so this runs apart from the test against a real queue.
class TestQtPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noPrinterFailsWithAReason();
    void fontTextRestoresTheFont();
    void startsInAFixedFontOfCourierSize();

private:
    QTemporaryDir m_dir;
};

void TestQtPrinter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A socket path where nothing listens: the same as a machine without a print service.
    qputenv("CUPS_SERVER", m_dir.filePath(u"cups.sock"_s).toLocal8Bit());
}

void TestQtPrinter::noPrinterFailsWithAReason()
{
    corvane::QtPrinter printer;
    QVERIFY(!printer.printLine(QString()));
    QVERIFY2(printer.errorText().contains(u"No default printer"_s), qPrintable(printer.errorText()));
    QVERIFY(printer.errorText().contains(u"make it the default"_s));

    // Through the whole sequence: the first line fails and its reason is handed on.
    corvane::QtPrinter again;
    const QString fontBefore = again.font();
    QString error;
    QVERIFY(!corvane::printFaxPage(again, QStringList(34, QString()), &error));
    QCOMPARE(error, printer.errorText());
    QCOMPARE(again.font(), fontBefore);
}

void TestQtPrinter::fontTextRestoresTheFont()
{
    corvane::QtPrinter printer;
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(printer.fontName(), fixed.family());
    const double sizeBefore = printer.fontSize();
    QVERIFY(sizeBefore > 0);

    const QString original = printer.font();
    printer.setFont(QString());
    QCOMPARE(printer.font(), original);

    printer.setFontName(u"Liberation Serif"_s);
    printer.setFontSize(12);
    QCOMPARE(printer.fontName(), u"Liberation Serif"_s);
    QCOMPARE(printer.fontSize(), 12.0);

    printer.setFont(original);
    QCOMPARE(printer.fontName(), fixed.family());
    QCOMPARE(printer.fontSize(), sizeBefore);

    const QStringList families = QFontDatabase::families();
    QCOMPARE(printer.fontCount(), int(families.size()));
    QVERIFY(printer.fontCount() > 0);
    QCOMPARE(printer.fonts(printer.fontCount() - 1), families.last());
}

void TestQtPrinter::startsInAFixedFontOfCourierSize()
{
    // Without any Courier family the page keeps this font: it must read like the Courier page.
    const corvane::QtPrinter printer;
    QCOMPARE(printer.fontSize(), 12.0);
    QFont font;
    QVERIFY(font.fromString(printer.font()));
    QVERIFY2(QFontInfo(font).fixedPitch(), qPrintable(printer.font()));
    // Nothing is known of the page before a document has begun.
    QCOMPARE(printer.lineWidth(), 0);
    QCOMPARE(printer.pageLines(), 0);
}

QTEST_MAIN(TestQtPrinter)
#include "tst_qtprinter.moc"
