/*
 * Checks how product codes, version numbers and serials are read from switches and volume labels,
 * and how they are turned back into text. Each test slot runs once per row of the table that its
 * _data partner fills. Optional values carry the difference between a part that is absent and one
 * that is present but empty, and the toString specialisations keep that difference visible in
 * failure messages.
 */
#include "core/identity.h"

#include <QTest>
#include <limits>

using namespace corvane;

using OptionalText = std::optional<QString>;
using OptionalNumber = std::optional<qint64>;
// Table columns store their values as QVariant, so both optional types are declared as metatypes.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalNumber)

namespace QTest {
// QCOMPARE calls this for its failure message and frees the result with delete[], so the fixed
// text is copied by qstrdup instead of being returned as a literal.
template<>
char *toString(const OptionalText &value)
{
    return value ? QTest::toString(*value) : qstrdup("(absent)");
}
template<>
char *toString(const OptionalNumber &value)
{
    return value ? QTest::toString(*value) : qstrdup("(absent)");
}
} // namespace QTest

// Qt Test pairs a slot with its table by name, so a slot and its _data function must be renamed
// together.
class TestIdentity : public QObject
{
    Q_OBJECT

private slots:
    void productLookup_data();
    void productLookup();
    void versionText_data();
    void versionText();
    void readWholeNumber_data();
    void readWholeNumber();
    void switchValue_data();
    void switchValue();
    void volumeLabel_data();
    void volumeLabel();
};

// Positions count from 1, which leaves 0 to mean no match; the name then falls back to "Software".
void TestIdentity::productLookup_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("position");

    QTest::addRow("L") << "L" << "Lumora-10" << 1;
    QTest::addRow("V") << "V" << "Vantik-20" << 2;
    QTest::addRow("N") << "N" << "Nextra-30" << 3;
    QTest::addRow("Q") << "Q" << "Quillon-40" << 4;
    QTest::addRow("B") << "B" << "Brevia-50" << 5;
    // The lookup is case-sensitive. A label starting with a small letter still works because
    // cutVolumeLabel returns its code in upper case.
    QTest::addRow("lower case matches nothing") << "v" << "Software" << 0;
    QTest::addRow("empty") << "" << "Software" << 0;
    QTest::addRow("unknown") << "X" << "Software" << 0;
    // The whole code has to match, not just its first letter.
    QTest::addRow("two letters") << "LL" << "Software" << 0;
}

void TestIdentity::productLookup()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(int, position);

    QCOMPARE(productName(code), name);
    QCOMPARE(productPosition(code), position);
}

// The last two digits are hundredths and a zero whole part is left out: 310 gives "3.10", but 99
// gives ".99".
void TestIdentity::versionText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");

    QTest::addRow("310") << qint64(310) << "3.10";
    QTest::addRow("1000") << qint64(1000) << "10.00";
    QTest::addRow("99 has no leading zero") << qint64(99) << ".99";
    QTest::addRow("3") << qint64(3) << ".03";
    QTest::addRow("0") << qint64(0) << ".00";
    QTest::addRow("100") << qint64(100) << "1.00";
    QTest::addRow("12345") << qint64(12345) << "123.45";
    QTest::addRow("-310") << qint64(-310) << "-3.10";
    // The sign comes before the point and the hundredths are still padded to two digits.
    QTest::addRow("-5") << qint64(-5) << "-.05";
    // The magnitude of this value doesn't fit in qint64, so simply negating it before formatting
    // would overflow.
    QTest::addRow("most negative") << std::numeric_limits<qint64>::min() << "-92233720368547758.08";
}

void TestIdentity::versionText()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);

    // Qualified because the test slot of the same name hides the free function inside this class.
    QCOMPARE(corvane::versionText(value), text);
}

void TestIdentity::readWholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalNumber>("number");

    QTest::addRow("trailing blank") << "310 " << OptionalNumber(310);
    QTest::addRow("leading zero") << "0310" << OptionalNumber(310);
    // The result is rounded to the nearest whole number: 3.10 goes to 3, while .99 further down
    // goes to 1.
    QTest::addRow("fraction cut off") << "3.10" << OptionalNumber(3);
    // An exact half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; the slightest
    // excess, as in 2.5000001, rounds up to 3.
    QTest::addRow("half to even down") << "2.5" << OptionalNumber(2);
    QTest::addRow("half to even up") << "3.5" << OptionalNumber(4);
    QTest::addRow("just over half") << "2.5000001" << OptionalNumber(3);
    QTest::addRow("negative half") << "-2.5" << OptionalNumber(-2);
    QTest::addRow("plus sign") << "+7" << OptionalNumber(7);
    QTest::addRow("fraction only") << ".99" << OptionalNumber(1);
    QTest::addRow("point at end") << "12." << OptionalNumber(12);
    QTest::addRow("leading blanks") << "  \t42" << OptionalNumber(42);
    QTest::addRow("letters") << "abcd" << OptionalNumber();
    QTest::addRow("empty") << "" << OptionalNumber();
    QTest::addRow("blank") << "    " << OptionalNumber();
    QTest::addRow("letter inside") << "31x0" << OptionalNumber();
    QTest::addRow("blank inside") << "3 10" << OptionalNumber();
    QTest::addRow("point alone") << "." << OptionalNumber();
    QTest::addRow("sign alone") << "-" << OptionalNumber();
    QTest::addRow("no exponent") << "1e2" << OptionalNumber();
    QTest::addRow("comma is no point") << "3,10" << OptionalNumber();
    // U+0663 is a decimal digit in Unicode, yet the reader must refuse it.
    QTest::addRow("non-ASCII digit") << QString(QChar(0x0663)) << OptionalNumber();
    QTest::addRow("eighteen digits") << "999999999999999999" << OptionalNumber(999999999999999999);
    // Twenty digits exceed the qint64 range; the result must be absent, not a wrapped number.
    QTest::addRow("too many digits") << "12345678901234567890" << OptionalNumber();
}

void TestIdentity::readWholeNumber()
{
    QFETCH(QString, text);
    QFETCH(OptionalNumber, number);

    QCOMPARE(corvane::readWholeNumber(text), number);
}

// A value is the given number of characters after the first occurrence of the name, whatever they
// are.
void TestIdentity::switchValue_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<OptionalText>("value");

    QTest::addRow("first occurrence") << "/sw:V /sw:N" << "/sw:" << 1 << OptionalText("V");
    QTest::addRow("case-sensitive") << "/SW:V" << "/sw:" << 1 << OptionalText();
    QTest::addRow("absent") << "/ip:D /ve:310 " << "/sw:" << 1 << OptionalText();
    // Four characters after "/ve:" are "310 ", blank included; readWholeNumber accepts that
    // trailing blank.
    QTest::addRow("fixed length takes a blank") << "/ve:310 /sw:V" << "/ve:" << 4 << OptionalText("310 ");
    QTest::addRow("no delimiter needed") << "/ve:0310/sw:V" << "/ve:" << 4 << OptionalText("0310");
    QTest::addRow("shorter at the end") << "/sw:V /ve:31" << "/ve:" << 4 << OptionalText("31");
    // A switch with nothing behind it yields an empty value, unlike a missing switch, which yields
    // none.
    QTest::addRow("nothing at the end") << "/sw:V /ve:" << "/ve:" << 4 << OptionalText("");
    QTest::addRow("found inside other text") << "x/ip:Dy" << "/ip:" << 1 << OptionalText("D");
}

void TestIdentity::switchValue()
{
    QFETCH(QString, arguments);
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(OptionalText, value);

    QCOMPARE(corvane::switchValue(arguments, name, length), value);
}

void TestIdentity::volumeLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<QString>("code");
    QTest::addColumn<OptionalText>("version");
    QTest::addColumn<OptionalText>("serial");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<bool>("usable");

    const OptionalText none;
    QTest::addRow("L310_12345") << "L310_12345" << "L310_12345" << "L" << OptionalText("3.10")
                                << OptionalText("12345") << true << true;
    // The first point is removed before cutting, so the serial "123.45" becomes "12345".
    QTest::addRow("L310_123.45") << "L310_123.45" << "L310_12345" << "L" << OptionalText("3.10")
                                 << OptionalText("12345") << true << true;
    // The code is raised to upper case while the cleaned label keeps its own case.
    QTest::addRow("l310_12345") << "l310_12345" << "l310_12345" << "L" << OptionalText("3.10")
                                << OptionalText("12345") << true << true;
    // The serial is cut to five characters, but the cleaned label keeps all seven digits.
    QTest::addRow("L310_1234567") << "L310_1234567" << "L310_1234567" << "L" << OptionalText("3.10")
                                  << OptionalText("12345") << true << true;
    QTest::addRow("L310_123") << "L310_123" << "L310_123" << "L" << OptionalText("3.10")
                              << OptionalText("123") << true << true;
    QTest::addRow("L100_1 lowest usable") << "L100_1" << "L100_1" << "L" << OptionalText("1.00")
                                          << OptionalText("1") << true << true;
    // Removing one point leaves "31.0" as the version part. That reads as 31, shown as ".31",
    // which is below 1.00 and so not usable.
    QTest::addRow("only the first point goes") << "L3.1.0_12345" << "L31.0_12345" << "L"
                                               << OptionalText(".31") << OptionalText("12345") << true
                                               << false;
    QTest::addRow("L099_12345 version below 1") << "L099_12345" << "L099_12345" << "L"
                                                << OptionalText(".99") << OptionalText("12345")
                                                << true << false;
    // The serial stays text with its leading zeros; its value of 0 is what makes the label
    // unusable.
    QTest::addRow("L310_00000 serial 0") << "L310_00000" << "L310_00000" << "L" << OptionalText("3.10")
                                         << OptionalText("00000") << true << false;
    QTest::addRow("X310_12345 unknown code") << "X310_12345" << "X310_12345" << "X"
                                             << OptionalText("3.10") << OptionalText("12345") << true
                                             << false;
    // Without the separator neither version nor serial can be cut, though the code is still taken
    // from the first character.
    QTest::addRow("L31012345 no separator") << "L31012345" << "L31012345" << "L" << none << none
                                            << false << false;
    QTest::addRow("version not a number") << "Lx10_12345" << "Lx10_12345" << "L" << none
                                          << OptionalText("12345") << true << false;
    // A version that isn't a number is absent, whereas a bad serial is kept as cut and makes the
    // label unusable later.
    QTest::addRow("serial not a number") << "L310_1x345" << "L310_1x345" << "L" << OptionalText("3.10")
                                         << OptionalText("1x345") << true << false;
    QTest::addRow("nothing after separator") << "L310_" << "L310_" << "L" << OptionalText("3.10")
                                             << OptionalText("") << true << false;
    // The first character is the code even when it is the separator itself, which leaves no text
    // for a version.
    QTest::addRow("separator first") << "_310" << "_310" << "_" << none << OptionalText("310") << true
                                     << false;
    QTest::addRow("empty") << "" << "" << "" << none << none << false << false;
}

void TestIdentity::volumeLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, cleaned);
    QFETCH(QString, code);
    QFETCH(OptionalText, version);
    QFETCH(OptionalText, serial);
    QFETCH(bool, separator);
    QFETCH(bool, usable);

    // The parts are compared before usability, so a failing row names the part that was cut
    // wrongly.
    const LabelIdentity identity = cutVolumeLabel(label);
    QCOMPARE(identity.label, cleaned);
    QCOMPARE(identity.code, code);
    QCOMPARE(identity.version, version);
    QCOMPARE(identity.serial, serial);
    QCOMPARE(identity.hasSeparator, separator);
    QCOMPARE(labelUsable(identity), usable);
}

// Runs the tests with a core application object, so no display is needed.
QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
