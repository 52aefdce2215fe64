// The 21-line layout of user.dat: what is written, and what is read back from any bytes.
#include "core/savedfile.h"

#include <QRandomGenerator>
#include <QTest>

#include "testfiles.h"

#include <functional>

using namespace corvane;
using namespace corvane::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(corvane::Registration)

using OptionalPosition = std::optional<int>;
Q_DECLARE_METATYPE(OptionalPosition)

namespace QTest {
// QCOMPARE prints both sides through this when two positions differ. Qt Test frees the returned
// text with delete[], hence qstrdup and not the bare literal.
template<>
char *toString(const OptionalPosition &value)
{
    return value ? QTest::toString(*value) : qstrdup("(nothing)");
}
} // namespace QTest

namespace {

// What start-up hands the reader before the file is read.
Registration startValues()
{
    Registration entries;
    // Non-empty values here let a row tell a line that was never read, which keeps "USA", from one
    // that was read as empty.
    entries.fields[Field::Country] = QStringLiteral("USA");
    entries.swVersion = QStringLiteral("3.10");
    return entries;
}

// The start values with the changes a row expects.
Registration startValuesWith(const std::function<void(Registration &)> &change)
{
    Registration entries = startValues();
    change(entries);
    return entries;
}

} // namespace

// Qt Test runs a slot ending in _data first, then calls the slot of the same name once for each
// row it added.
class TestSavedFile : public QObject
{
    Q_OBJECT

private slots:
    void nothingEnteredBytes();
    void roundTrip();
    void lineBreaksInsideValues_data();
    void lineBreaksInsideValues();
    void parse_data();
    void parse();
    void randomBytesStayWithinLimits();
    void readPosition_data();
    void readPosition();
};

void TestSavedFile::nothingEnteredBytes()
{
    // Register Later with nothing entered and no product known.
    Registration entries = startValues();
    entries.swName = QStringLiteral("Software");

    const QByteArray expected = "\r\n\r\n\r\n\r\n\r\n\r\n\r\nUSA\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                                "0\r\n0\r\n0\r\n0\r\n"
                                "\r\n3.10\r\nSoftware\r\n";
    QCOMPARE(serializeSavedFile(entries), expected);
}

void TestSavedFile::roundTrip()
{
    Registration written;
    for (int i = 0; i < kFieldCount; ++i)
        written.fields[i] = QStringLiteral("value %1 & + = %2").arg(i).arg(QChar(0xA9));
    // Reading cuts a value at its field's limit, so the round trip only holds for values that fit.
    written.fields[Field::Version] = QStringLiteral("3.10");
    written.fields[Field::SerialNumber] = QStringLiteral("12345");
    written.softwarePosition = 2;
    written.osPosition = -1;
    written.modelPosition = 7;
    written.plcPosition = -1;
    written.app = QStringLiteral("first\nsecond\nthird");
    written.swVersion = QStringLiteral("2.00");
    written.swName = QStringLiteral("Vantik-20");

    const QByteArray bytes = serializeSavedFile(written);
    // The two line breaks inside the application text must go out as bare LF. Written as CR LF
    // they would make 23 line ends and push the version and name down.
    QCOMPARE(bytes.count("\r\n"), 21);
    QVERIFY(bytes.endsWith("\r\nVantik-20\r\n"));
    QVERIFY(bytes.contains("\r\n-1\r\n7\r\n-1\r\n"));

    // The record starts with another country and version, so the comparisons also prove that lines
    // in the file replace what was held.
    Registration read = startValues();
    parseSavedFile(bytes, read);
    QCOMPARE(read.fields, written.fields);
    QCOMPARE(read.softwarePosition, 2);
    QCOMPARE(read.osPosition, -1);
    QCOMPARE(read.modelPosition, 7);
    QCOMPARE(read.plcPosition, -1);
    QCOMPARE(read.app, written.app);
    QCOMPARE(read.swVersion, written.swVersion);
    QCOMPARE(read.swName, written.swName);
}

void TestSavedFile::lineBreaksInsideValues_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("readBack");

    QTest::addRow("LF") << "a\nb\nc" << "a\nb\nc";
    QTest::addRow("CR LF") << "a\r\nb\r\nc" << "a\nb\nc";
    QTest::addRow("lone CR") << "a\rb\r" << "a\nb\n";
    QTest::addRow("empty lines") << "\n\n" << "\n\n";
}

void TestSavedFile::lineBreaksInsideValues()
{
    QFETCH(QString, app);
    QFETCH(QString, readBack);

    // Line breaks in any value, not only the application text, keep the layout whole.
    Registration written;
    written.fields[0] = app;
    written.app = app;
    written.swName = QStringLiteral("Lumora-10");
    const QByteArray bytes = serializeSavedFile(written);
    // With 21 CRs in total, each belongs to a line end. A CR inside a value has therefore become
    // LF: "a\rb\r" is stored as "a\nb\n".
    QCOMPARE(bytes.count('\r'), 21);

    Registration read;
    parseSavedFile(bytes, read);
    QCOMPARE(read.fields[0], readBack);
    // A break in field 0 that ended its line would spill the rest of the text into this field.
    QCOMPARE(read.fields[1], QString());
    QCOMPARE(read.app, readBack);
    QCOMPARE(read.swName, QStringLiteral("Lumora-10"));
}

void TestSavedFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Registration>("start");
    QTest::addColumn<Registration>("expected");

    // Values after the end keep what they held; a last line without its CR LF still counts.
    const Registration osThree = startValuesWith([](Registration &e) { e.osPosition = 3; });
    // Four lines fill fields 0 to 3, the third being empty. The OS position starts at 3, not the
    // default 0, so a parser that reset unread positions would fail here.
    QTest::addRow("short file") << QByteArray("Ann\r\nAcme\r\n\r\n4 Elm") << osThree
        << startValuesWith([](Registration &e) {
               e.fields[0] = u"Ann"_s;
               e.fields[1] = u"Acme"_s;
               e.fields[3] = u"4 Elm"_s;
               e.osPosition = 3;
           });
    QTest::addRow("empty file") << QByteArray() << startValues() << startValues();

    // Edited on Linux: no CR anywhere, so its lines end at LF.
    QByteArray lfOnly;
    for (int i = 1; i <= 21; ++i)
        lfOnly += (i >= 15 && i <= 18 ? QByteArray::number(i - 14) : "line" + QByteArray::number(i)) + "\n";
    QTest::addRow("LF only") << lfOnly << startValues() << startValuesWith([](Registration &e) {
        for (int i = 0; i < kFieldCount; ++i)
            e.fields[i] = u"line%1"_s.arg(i + 1).left(fieldLimit(i));
        e.softwarePosition = 1;
        e.osPosition = 2;
        e.modelPosition = 3;
        e.plcPosition = 4;
        e.app = u"line19"_s;
        e.swVersion = u"line20"_s;
        e.swName = u"line21"_s;
    });

    QList<QByteArray> thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.append(i >= 15 && i <= 18 ? QByteArray::number(i) : "L" + QByteArray::number(i));
    QTest::addRow("more than 21 lines") << crlfLines(thirty) << startValues() << startValuesWith([](Registration &e) {
        for (int i = 0; i < kFieldCount; ++i)
            e.fields[i] = u"L%1"_s.arg(i + 1).left(fieldLimit(i));
        e.softwarePosition = 15;
        e.osPosition = 16;
        e.modelPosition = 17;
        e.plcPosition = 18;
        e.app = u"L19"_s;
        e.swVersion = u"L20"_s;
        e.swName = u"L21"_s;
    });

    // An older file in the single-byte set, and a UTF-8 line beside it: each line on its own.
    QTest::addRow("Windows-1252 lines")
        << crlfLines({"Caf\xe9 M\xfcller", "Allen-Bradley\xa9", "Allen-Bradley\xc2\xa9", "\x80 \x93quoted\x94"})
        << startValues() << startValuesWith([](Registration &e) {
               // The single bytes E9 and FC do not form valid UTF-8 here, so this line is read as
               // Windows-1252.
               e.fields[0] = u"Caf\u00e9 M\u00fcller"_s;
               e.fields[1] = u"Allen-Bradley\u00a9"_s;
               // C2 A9 is valid UTF-8 for one character; read as Windows-1252 it would give two.
               e.fields[2] = u"Allen-Bradley\u00a9"_s;
               // 80, 93 and 94 are the euro sign and curly quotes in Windows-1252 but control
               // characters in Latin-1, so this tells the two sets apart.
               e.fields[3] = u"\u20ac \u201cquoted\u201d"_s;
           });

    QList<QByteArray> overLong;
    for (int i = 0; i < 21; ++i)
        overLong.append(i >= 14 && i <= 17 ? QByteArray("1") : QByteArray(100000, 'x'));
    QTest::addRow("over-long lines are cut") << crlfLines(overLong) << startValues()
        << startValuesWith([](Registration &e) {
               for (int i = 0; i < kFieldCount; ++i)
                   e.fields[i] = QString(fieldLimit(i), u'x');
               e.softwarePosition = e.osPosition = e.modelPosition = e.plcPosition = 1;
               e.app = QString(kAppLimit, u'x');
               e.swVersion = e.swName = QString(255, u'x');
           });

    // The length 16 is passed because the text contains NULs. Once a CR occurs in the file, a CR
    // ends a line with or without an LF after it, and a bare LF belongs to the value. So CR CR LF
    // closes two empty lines, fields 2 and 3, and the two LFs after it open field 4.
    QTest::addRow("NUL bytes and stray line ends")
        << QByteArray("A\0B\r\n\0\r\n\r\r\n\n\n\xff\xfe\0", 16) << startValues()
        << startValuesWith([](Registration &e) {
               e.fields[0] = QString::fromLatin1("A\0B", 3);
               e.fields[1] = QString(QChar(0));
               e.fields[2] = QString();
               e.fields[3] = QString();
               e.fields[4] = u"\n\n\u00ff\u00fe"_s + QChar(0);
           });
}

void TestSavedFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Registration, start);
    QFETCH(Registration, expected);

    Registration read = start;
    parseSavedFile(bytes, read);
    // Comparing field by field lets a failure name the line in the file, i + 1, and show at most
    // 40 characters of it.
    for (int i = 0; i < kFieldCount; ++i)
        QVERIFY2(read.fields[i] == expected.fields[i], qPrintable(u"line %1: \"%2\""_s.arg(i + 1).arg(read.fields[i].left(40))));
    QCOMPARE(read.softwarePosition, expected.softwarePosition);
    QCOMPARE(read.osPosition, expected.osPosition);
    QCOMPARE(read.modelPosition, expected.modelPosition);
    QCOMPARE(read.plcPosition, expected.plcPosition);
    QCOMPARE(read.app, expected.app);
    QCOMPARE(read.swVersion, expected.swVersion);
    QCOMPARE(read.swName, expected.swName);
}

void TestSavedFile::randomBytesStayWithinLimits()
{
    // The fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 200; ++round) {
        // bounded() excludes its upper end: sizes run from 0, an empty file, to 3999. The loop
        // below must fill the uninitialized buffer before it is parsed.
        QByteArray bytes(random.bounded(4000), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        Registration any;
        parseSavedFile(bytes, any);
        for (int i = 0; i < kFieldCount; ++i)
            QVERIFY(any.fields[i].size() <= fieldLimit(i));
        QVERIFY(any.app.size() <= kAppLimit);
    }
}

void TestSavedFile::readPosition_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<OptionalPosition>("position");

    QTest::addRow("plain") << "3" << OptionalPosition(3);
    QTest::addRow("leading blank") << " 3" << OptionalPosition(3);
    QTest::addRow("leading tab") << "\t 3" << OptionalPosition(3);
    // Halves go to the even neighbour: 2.5 gives 2 while 3.5 gives 4.
    QTest::addRow("2.5 to even") << "2.5" << OptionalPosition(2);
    QTest::addRow("3.5 to even") << "3.5" << OptionalPosition(4);
    // Text without a number reads as 0; an empty optional is kept for numbers outside -32768 to
    // 32767.
    QTest::addRow("not a number") << "x" << OptionalPosition(0);
    QTest::addRow("empty") << "" << OptionalPosition(0);
    QTest::addRow("sign alone") << "-" << OptionalPosition(0);
    QTest::addRow("nothing selected") << "-1" << OptionalPosition(-1);
    QTest::addRow("plus sign") << "+4" << OptionalPosition(4);
    QTest::addRow("trailing text") << "2abc" << OptionalPosition(2);
    QTest::addRow("exponent") << "1e2" << OptionalPosition(100);
    QTest::addRow("exponent with fraction") << "1.5E1" << OptionalPosition(15);
    // The exponent is applied before rounding: 25e-1 is 2.5, which goes to the even 2.
    QTest::addRow("negative exponent") << "25e-1" << OptionalPosition(2);
    // An exponent without digits is treated as trailing text, leaving the 1.
    QTest::addRow("incomplete exponent") << "1e" << OptionalPosition(1);
    // This exponent does not fit in 32 bits, yet the result must still come out as 0.
    QTest::addRow("tiny") << "1e-999999999999" << OptionalPosition(0);
    QTest::addRow("negative half") << "-0.5" << OptionalPosition(0);
    QTest::addRow("fraction only") << ".6" << OptionalPosition(1);
    QTest::addRow("highest") << "32767" << OptionalPosition(32767);
    QTest::addRow("lowest") << "-32768" << OptionalPosition(-32768);
    // The range is checked after rounding: 32767.5 becomes 32768, one too high.
    QTest::addRow("rounds past highest") << "32767.5" << OptionalPosition();
    QTest::addRow("40000") << "40000" << OptionalPosition();
    QTest::addRow("below lowest") << "-32769" << OptionalPosition();
    QTest::addRow("huge exponent") << "1e999999999999" << OptionalPosition();
    QTest::addRow("many digits") << "123456789012345678901234567890" << OptionalPosition();
}

void TestSavedFile::readPosition()
{
    QFETCH(QString, line);
    QFETCH(OptionalPosition, position);

    // Qualified because the plain name would find this test's own member, which takes no argument.
    QCOMPARE(corvane::readPosition(line), position);
}

QTEST_GUILESS_MAIN(TestSavedFile)
#include "tst_savedfile.moc"
