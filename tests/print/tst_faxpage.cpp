/*
 * Compares the text of the registration fax page with exact expected lines. faxPageLines() turns a
 * form, a time and a locale into 34 lines; a row names just the lines it is about, and lines()
 * checks the common shape for every row. fitFaxLines() is tested apart, on hand-built lines of the
 * same layout, for how it breaks what is wider than the paper. Positions matter throughout: twelve
 * blanks of indent, fourteen fields at indices 8 to 21, and the application text in five slices of
 * fifty characters at 29 to 33.
 */
#include "print/faxpage.h"

#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;
using corvane::Registration;

// Lets a whole form be stored in a data column, which holds its values as QVariant.
Q_DECLARE_METATYPE(corvane::Registration)

namespace {

using Expected = QMap<int, QString>;    // line index -> exact text

// Handed to faxPageLines() so that the month names and am/pm do not depend on the locale of the
// computer running the test.
const QLocale kEnglishUs(QLocale::English, QLocale::UnitedStates);
// The day, minute and second have one digit and the hour is past noon: 14:07:09 has to print as
// 02:07:09 pm, with leading zeros.
const QDateTime kThursdayAfternoon(QDate(2026, 3, 5), QTime(14, 7, 9));

QString ind(const QString &text)
{
    return QString(12, u' ') + text;
}

QString blanks(int count)
{
    return QString(count, u' ');
}

// A filled-in form; rows change only what they are about.
Registration sampleInput()
{
    Registration input;
    input.swName = u"Vantik-20"_s;
    input.fields = {u"Ada Smith"_s, u"Acme Controls"_s, u"1 Main St"_s, u""_s, u"Springfield"_s,
                    u"IL"_s, u"62701"_s, u"USA"_s, u"ada@example.com"_s, u"555-0100"_s, u""_s,
                    u"3.10"_s, u"12345"_s, u"  dealer, not trimmed  "_s};
    input.windows = u"Windows XP"_s;
    input.hmi = u"VT-200"_s;
    input.plc = u"Allen-Bradley SLC 500"_s;
    input.app = u"Bottling line"_s;
    return input;
}

Registration withApp(const QString &app)
{
    Registration input = sampleInput();
    input.app = app;
    return input;
}

// The 26 letters, repeated to the length asked for, so every slice boundary shows.
QString letters(int length)
{
    QString text;
    // Character i is letter i % 26, so the slice that starts at 50 begins with y, and a slice cut
    // one place off cannot match.
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}

} // namespace

class TestFaxPage : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void fitted_data();
    void fitted();
};

void TestFaxPage::lines_data()
{
    QTest::addColumn<Registration>("input");
    QTest::addColumn<QDateTime>("printedAt");
    QTest::addColumn<Expected>("expected");

    {
        // Bidi overrides and zero-width marks would reorder or hide what the page shows.
        Registration input = sampleInput();
        // The marks stand at the start, inside and at the end of the values, so stripping only the
        // ends would not be enough.
        input.fields[0] = u"Bob \u202Emoc.live"_s;
        input.fields[8] = u"ada\u200B@example.com\u200E"_s;
        input.fields[13] = u"\uFEFFDealer \u2066Supply\u2069"_s;
        input.swName = u"Vantik\u200D-20"_s;
        input.plc = u"\u202BOther\u202C"_s;
        // The marks have to go before the slice is padded: the eight characters left get 42
        // blanks. If the two marks were counted, the line would end two characters short.
        input.app = u"\u202Dline\u200F one"_s;
        QTest::addRow("format characters left out") << input << kThursdayAfternoon
            << Expected{{4, ind(u"** Corvane Vantik-20 Registration"_s)},
                        {8, ind(u"FULL NAME: Bob moc.live"_s)},
                        {16, ind(u"EMAIL ADDRESS: ada@example.com"_s)},
                        {21, ind(u"PURCHASED FROM: Dealer Supply"_s)},
                        {22, ind(u"PRODUCT: Vantik-20"_s)},
                        {26, ind(u"PLC / CONTROLLER: Other"_s)},
                        {29, ind(u"line one"_s + blanks(42))}};
    }
    // This row names all 34 lines. The application text has 13 characters and gets 37 blanks; the
    // four unused slices are full-width blank lines, not empty ones.
    QTest::addRow("whole page") << sampleInput() << kThursdayAfternoon
                                << Expected{{0, u""_s},
                                            {1, u""_s},
                                            {2, u""_s},
                                            {3, u""_s},
                                            {4, ind(u"** Corvane Vantik-20 Registration"_s)},
                                            {5, ind(u"** Fax to (555) 010-4477"_s)},
                                            {6, ind(u"** Printed on Mar 05, 2026 at 02:07:09 pm."_s)},
                                            {7, u""_s},
                                            {8, ind(u"FULL NAME: Ada Smith"_s)},
                                            {9, ind(u"COMPANY NAME: Acme Controls"_s)},
                                            {10, ind(u"ADDRESS: 1 Main St"_s)},
                                            {11, ind(u"ADDRESS2: "_s)},
                                            {12, ind(u"CITY: Springfield"_s)},
                                            {13, ind(u"STATE/PROVINCE: IL"_s)},
                                            {14, ind(u"ZIP/POSTAL CODE: 62701"_s)},
                                            {15, ind(u"COUNTRY: USA"_s)},
                                            {16, ind(u"EMAIL ADDRESS: ada@example.com"_s)},
                                            {17, ind(u"PHONE: 555-0100"_s)},
                                            {18, ind(u"FAX: "_s)},
                                            {19, ind(u"VERSION: 3.10"_s)},
                                            {20, ind(u"SERIAL NUMBER: 12345"_s)},
                                            {21, ind(u"PURCHASED FROM:   dealer, not trimmed  "_s)},
                                            {22, ind(u"PRODUCT: Vantik-20"_s)},
                                            {23, u""_s},
                                            {24, ind(u"WINDOWS VERSION: Windows XP"_s)},
                                            {25, ind(u"HMI VERSION: VT-200"_s)},
                                            {26, ind(u"PLC / CONTROLLER: Allen-Bradley SLC 500"_s)},
                                            {27, u""_s},
                                            {28, ind(u"APPLICATION INFO:"_s)},
                                            {29, ind(u"Bottling line"_s + blanks(37))},
                                            {30, ind(blanks(50))},
                                            {31, ind(blanks(50))},
                                            {32, ind(blanks(50))},
                                            {33, ind(blanks(50))}};

    Registration noEmail = sampleInput();
    noEmail.fields[corvane::Field::EmailAddress].clear();
    // An empty value keeps its line and the blank after the colon, so the lines below it do not
    // move up.
    QTest::addRow("email empty") << noEmail << kThursdayAfternoon
                                 << Expected{{16, ind(u"EMAIL ADDRESS: "_s)}};

    // Sixty characters fill one slice and ten places of the second.
    QTest::addRow("app of 60 characters")
        << withApp(letters(60)) << kThursdayAfternoon
        << Expected{{29, ind(letters(50))},
                    {30, ind(letters(60).mid(50) + blanks(40))},
                    {31, ind(blanks(50))},
                    {32, ind(blanks(50))},
                    {33, ind(blanks(50))}};

    // "Controllers" occupies characters 48 to 58.
    QTest::addRow("word across position 50")
        << withApp(u"We run six presses and one packaging cell with Controllers everywhere"_s)
        << kThursdayAfternoon
        << Expected{{29, ind(u"We run six presses and one packaging cell with Con"_s)},
                    {30, ind(u"trollers everywhere"_s + blanks(31))}};

    // The text before the letters has 29 characters, line breaks counted: 10 + 2 + 11 + 1 + 5. So
    // 21 letters complete the first slice and the other 19 get 31 blanks. A break counts as a
    // character and starts no new entry in the list.
    QTest::addRow("line breaks stay in their slice")
        << withApp(u"first line\r\nsecond line\nthird"_s + letters(40)) << kThursdayAfternoon
        << Expected{{29, ind(u"first line\r\nsecond line\nthird"_s + letters(21))},
                    {30, ind(letters(40).mid(21) + blanks(31))}};

    // Five slices hold 250 characters. The 13 after them are dropped rather than added as a
    // further line, which the count of 34 in lines() confirms.
    const QString longApp = letters(250) + u"NEVER PRINTED"_s;
    QTest::addRow("app longer than 250") << withApp(longApp) << kThursdayAfternoon
                                         << Expected{{29, ind(longApp.mid(0, 50))},
                                                     {30, ind(longApp.mid(50, 50))},
                                                     {31, ind(longApp.mid(100, 50))},
                                                     {32, ind(longApp.mid(150, 50))},
                                                     {33, ind(longApp.mid(200, 50))}};

    Registration quillon = sampleInput();
    quillon.swName = u"Quillon-40"_s;
    quillon.plc.clear();
    QTest::addRow("product without controllers")
        << quillon << kThursdayAfternoon
        << Expected{{4, ind(u"** Corvane Quillon-40 Registration"_s)},
                    {22, ind(u"PRODUCT: Quillon-40"_s)},
                    {26, ind(u"PLC / CONTROLLER: "_s)}};

    // A choice left at its placeholder is printed as it stands, not as an empty value.
    Registration placeholders = sampleInput();
    placeholders.windows = placeholders.hmi = placeholders.plc = u"{Choose One}"_s;
    QTest::addRow("placeholder rows") << placeholders << kThursdayAfternoon
                                      << Expected{{24, ind(u"WINDOWS VERSION: {Choose One}"_s)},
                                                  {25, ind(u"HMI VERSION: {Choose One}"_s)},
                                                  {26, ind(u"PLC / CONTROLLER: {Choose One}"_s)}};

    const struct
    {
        const char *name;
        QDateTime at;
        QString printedOn;
    } instants[] = {
        {"morning", {QDate(2026, 11, 23), QTime(9, 5, 3)}, u"Nov 23, 2026 at 09:05:03 am"_s},
        {"last second of the day", {QDate(2026, 3, 5), QTime(23, 59, 59)}, u"Mar 05, 2026 at 11:59:59 pm"_s},
        {"after midnight", {QDate(2026, 12, 31), QTime(0, 5, 0)}, u"Dec 31, 2026 at 12:05:00 am"_s},
        {"noon", {QDate(2027, 6, 15), QTime(12, 0, 0)}, u"Jun 15, 2027 at 12:00:00 pm"_s},
        {"single-digit day", {QDate(2026, 1, 7), QTime(13, 0, 1)}, u"Jan 07, 2026 at 01:00:01 pm"_s},
    };
    for (const auto &instant : instants) {
        QTest::addRow("printed at %s", instant.name)
            << sampleInput() << instant.at
            << Expected{{6, ind(u"** Printed on "_s + instant.printedOn + u"."_s)}};
    }
}

void TestFaxPage::lines()
{
    QFETCH(Registration, input);
    QFETCH(QDateTime, printedAt);
    QFETCH(Expected, expected);

    const QStringList lines = corvane::faxPageLines(input, printedAt, kEnglishUs);

    // Has to come first: the at() calls below need index 33 to exist, and a failed QCOMPARE leaves
    // the function.
    QCOMPARE(lines.size(), 34);
    // The shape every page has: empty separators, the rest indented by exactly twelve blanks.
    for (int empty : {0, 1, 2, 3, 7, 23, 27})
        QVERIFY2(lines.at(empty).isEmpty(), qPrintable(u"line index %1"_s.arg(empty)));
    // Only the start is compared, since a value may be empty or begin with blanks of its own.
    for (int i = 8; i < 22; ++i)
        QVERIFY(lines.at(i).startsWith(ind(corvane::fieldCaptions()[i - 8].toUpper() + u": "_s)));
    // Without the look at position 12, an indent of more than twelve blanks would pass. The field
    // lines above need no such check, as their caption is compared right behind the indent.
    for (int i : {4, 5, 6, 22, 24, 25, 26, 28})
        QVERIFY(lines.at(i).startsWith(blanks(12)) && lines.at(i).at(12) != u' ');
    // Twelve of indent and fifty of text make 62, also for a slice with nothing in it.
    for (int i = 29; i < 34; ++i)
        QCOMPARE(lines.at(i).size(), 62);

    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(lines.at(it.key()), it.value());
}

void TestFaxPage::fitted_data()
{
    QTest::addColumn<QStringList>("lines");
    // Characters that fit across the page; 0 when that is not known, and then lines are not
    // broken.
    QTest::addColumn<int>("columns");
    // The most lines the result may have; 60 is out of reach for the rows that use it. In the last
    // row two lines may become three: the first value takes the one extra line and puts its last
    // 23 letters there, though only 18 fit, and the second value stays unbroken at 48 characters.
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("expected");

    const QStringList shortLines{QString(), ind(u"FAX: "_s), ind(u"CITY: Springfield"_s)};
    QTest::addRow("short lines stay as they are") << shortLines << 40 << 60 << shortLines;
    QTest::addRow("width not known") << QStringList{ind(letters(80))} << 0 << 0 << QStringList{ind(letters(80))};
    // 12 + 6 + 22 = 40: a line that just fills the width must not be broken.
    QTest::addRow("exactly the width") << QStringList{ind(u"CITY: "_s + letters(22))} << 40 << 60
                                       << QStringList{ind(u"CITY: "_s + letters(22))};

    // Continuations start under the value, after "CAPTION: ".
    QTest::addRow("no blank: cut at the width")
        << QStringList{ind(u"EMAIL ADDRESS: "_s + letters(40))} << 40 << 60
        << QStringList{ind(u"EMAIL ADDRESS: "_s + letters(13)), blanks(27) + letters(40).mid(13, 13),
                       blanks(27) + letters(40).mid(26, 13), blanks(27) + letters(40).mid(39)};
    // Continuations start at column 18 and have 12 characters of room. "Petersburg of" would need
    // 13, so the name stands alone, while "of the north" fits exactly. The blank at a break is
    // dropped.
    QTest::addRow("broken at blanks")
        << QStringList{ind(u"CITY: Saint Petersburg of the north"_s)} << 30 << 60
        << QStringList{ind(u"CITY: Saint"_s), blanks(18) + u"Petersburg"_s, blanks(18) + u"of the north"_s};
    // The long word does not use the room left after the short one. It moves to a new line and is
    // cut there, into 12, 12 and 6 letters.
    QTest::addRow("a short word, then one too long for a line")
        << QStringList{ind(u"CITY: a "_s + letters(30))} << 30 << 60
        << QStringList{ind(u"CITY: a"_s), blanks(18) + letters(30).left(12), blanks(18) + letters(30).mid(12, 12),
                       blanks(18) + letters(30).mid(24)};
    // The value starts at column 30, so 36 columns leave it only 6. The other 14 letters go to the
    // page's indent, where there is room for 24.
    QTest::addRow("caption too wide for a continuation under it")
        << QStringList{ind(u"PLC / CONTROLLER: "_s + letters(20))} << 36 << 60
        << QStringList{ind(u"PLC / CONTROLLER: "_s + letters(6)), blanks(12) + letters(20).mid(6)};
    // Under a value that leaves fewer than ten characters, continuations start at the page's indent.
    // The page has room for only so many lines: the rest of a value stays on its last line.
    QTest::addRow("no room for more lines")
        << QStringList{ind(u"FULL NAME: "_s + letters(30)), ind(u"CITY: "_s + letters(30))} << 30 << 3
        << QStringList{ind(u"FULL NAME: "_s + letters(7)), blanks(12) + letters(30).mid(7),
                       ind(u"CITY: "_s + letters(30))};
}

void TestFaxPage::fitted()
{
    QFETCH(QStringList, lines);
    QFETCH(int, columns);
    QFETCH(int, maxLines);
    QFETCH(QStringList, expected);

    const QStringList fitted = corvane::fitFaxLines(lines, columns, maxLines);
    QCOMPARE(fitted, expected);
    // Nothing of any value is lost on the way: the text reads the same without the line breaks.
    const auto joined = [](const QStringList &list) {
        // Trimming removes the indents, and the blanks inside go as well, because a break takes
        // the place of a blank. What remains to compare is the other characters in their order.
        QString all;
        for (const QString &line : list)
            all += line.trimmed();
        return all.remove(u' ');
    };
    // Holds for the row that runs out of lines too: its text may be wider than the page, but none
    // of it is dropped.
    QCOMPARE(joined(fitted), joined(lines));
}

QTEST_GUILESS_MAIN(TestFaxPage)
#include "tst_faxpage.moc"
