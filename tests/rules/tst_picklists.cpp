/*
 * Holds the pick lists of the form to exact texts and order: the products, and the operating
 * systems, models and controllers that depend on a product code. Row-driven tests compare whole
 * lists with copies kept here, so an entry that is added, moved or respelled in the program must
 * be changed here as well. Two more tests check rules that run across the lists: the placeholder
 * in front, the entries at the end, and how the controller lists relate to each other.
 */
#include "rules/picklists.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The entries as the window shows, prints and sends them, written out in full.
const QStringList kControllerListA = {
    u"{Choose One}"_s, u"Allen Bradley Micrologix Series"_s, u"Allen Bradley SLC500 Series (DF1)"_s,
    u"Allen Bradley SLC500 Series (DH485)"_s, u"Allen Bradley PLC5 Series (DF1)"_s, u"Aromat FP"_s,
    u"Delta DVP"_s, u"GE Fanuc Series 90 (SNP-X)"_s, u"Idec Micro3 And OpenNet"_s,
    u"Koyo DL05, 105, 205, 350, 405"_s, u"Mitsubishi AJ71 Module"_s,
    u"Mitsubishi FX0n / FX2 Series"_s, u"Mitsubishi FX2n Series"_s, u"Modbus RTU Compatible"_s,
    u"Omron C - Series And CQM1"_s, u"Siemens S7-200 Series"_s, u"Siemens S7-300 (HMI Adapter)"_s,
    u"Telemecanique UniTelWay"_s, u"Toshiba T Series"_s, u"Other"_s, u"Multiple"_s,
};
const QStringList kControllerListN = {
    u"{Choose One}"_s, u"Allen-Bradley SLC 500© Series"_s, u"Allen-Bradley PLC 5© Series"_s,
    u"Allen-Bradley MicroLogix© Series"_s, u"Animatics Smart Motor Drives"_s,
    u"API Motion Drives"_s, u"Aromat FP© Series"_s, u"ASCII Slave"_s,
    u"CompuMotor 6000 and 6K Series"_s, u"Delta DVP© Series"_s,
    u"Emerson Motion Control - Modbus"_s, u"Entertron - Modbus"_s, u"Fife CDP-01© (Proprietary)"_s,
    u"GE Fanuc Series 90©"_s, u"Hitachi H© Series"_s, u"Idec Micro3© and OpenNet© Series"_s,
    u"Industrial Control Links - Modbus"_s, u"Keyence KV© Series"_s, u"Koyo DL305© Series"_s,
    u"Koyo DL105©, DL205©, DL405© Series"_s, u"Mitsubishi FX© Series"_s,
    u"Modbus Network - Generic"_s, u"Modicon© Series"_s, u"OMRON C-Series© and CQM1©"_s,
    u"Pac Sci Motion PC830 Drives"_s, u"QuickSilver SilverMax Drives"_s, u"SAF Drives - Modbus"_s,
    u"Siemens S5© Series"_s, u"Siemens S7-200© Series"_s, u"Siemens TI305© Series"_s,
    u"Siemens TI405© Series"_s, u"Siemens TI505© Series"_s, u"SixNet - Modbus"_s,
    u"Telemecanique TSX© Series"_s, u"Toshiba T© Series"_s, u"Yaskawa MP Series"_s, u"Other"_s,
    u"Multiple"_s,
};
// A selection of 18 from the 38 entries of the N list, in the same order; controllerNamingFamilies
// checks this on the program's own lists.
const QStringList kControllerListV = {
    u"{Choose One}"_s, u"Allen-Bradley SLC 500© Series"_s, u"Allen-Bradley PLC 5© Series"_s,
    u"Allen-Bradley MicroLogix© Series"_s, u"GE Fanuc Series 90©"_s,
    u"Idec Micro3© and OpenNet© Series"_s, u"Keyence KV© Series"_s, u"Mitsubishi FX© Series"_s,
    u"Modicon© Series"_s, u"OMRON C-Series© and CQM1©"_s, u"Siemens S5© Series"_s,
    u"Siemens S7-200© Series"_s, u"Siemens TI305© Series"_s, u"Siemens TI405© Series"_s,
    u"Siemens TI505© Series"_s, u"Telemecanique TSX© Series"_s, u"Other"_s, u"Multiple"_s,
};

// Shared by the expected model lists of N and Q, so a change here reaches both rows.
const QStringList kGlSeries = {
    u"GL-41"_s, u"GL-42"_s, u"GL-43"_s, u"GL-44"_s, u"GL-45"_s, u"GL-46"_s, u"GL-47"_s,
    u"GL-48"_s, u"GL-49"_s, u"GL-50"_s, u"GL-51"_s, u"GL-52"_s, u"GL-53"_s, u"GL-54"_s,
};
// The common tail of both operating system lists.
const QStringList kOsLate = {
    u"Windows 95"_s, u"Windows 98"_s, u"Windows NT 3.5x"_s, u"Windows NT 4.0"_s,
    u"Windows 2000"_s, u"Windows Millenium"_s,
};

// Codes the lists know, and codes that only look like them (codes compare exactly).
const QStringList kAllCodes = {u"L"_s, u"V"_s, u"N"_s, u"Q"_s, u"B"_s, u""_s, u"v"_s, u"q"_s,
                               u" V"_s, u"VN"_s, u"X"_s};

} // namespace

class TestPicklists : public QObject
{
    Q_OBJECT

private slots:
    void softwareList();
    void osList_data();
    void osList();
    void modelList_data();
    void modelList();
    void controllerList_data();
    void controllerList();
    void everyListStartsWithPlaceholder();
    void controllerNamingFamilies();
};

// The order counts as much as the texts, because the form keeps the chosen product as a row
// position. Row 0 is the placeholder, which validation turns down.
void TestPicklists::softwareList()
{
    QCOMPARE(corvane::softwareListEntries(),
             QStringList({u"{Choose One}"_s, u"Lumora-10"_s, u"Vantik-20"_s, u"Nextra-30"_s,
                          u"Quillon-40"_s, u"Brevia-50"_s}));
}

void TestPicklists::osList_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");

    // The older Windows entry goes in at index 1, between the placeholder and the common tail,
    // which gives eight entries instead of seven.
    const QStringList withOld = QStringList{u"{Choose One}"_s, u"Windows 3.1 / 3.11"_s} + kOsLate;
    const QStringList withoutOld = QStringList{u"{Choose One}"_s} + kOsLate;
    QTest::addRow("V") << u"V"_s << withOld;
    QTest::addRow("N") << u"N"_s << withOld;
    QTest::addRow("Q") << u"Q"_s << withOld;
    QTest::addRow("L") << u"L"_s << withoutOld;
    QTest::addRow("B") << u"B"_s << withoutOld;
    // A code that is not known still gets the shorter list, never an empty one. The next two rows
    // show that neither case nor blanks are evened out before the comparison.
    QTest::addRow("empty") << QString() << withoutOld;
    QTest::addRow("lower-case v") << u"v"_s << withoutOld;
    QTest::addRow("padded N") << u" N"_s << withoutOld;
}

void TestPicklists::osList()
{
    QFETCH(QString, code);
    QFETCH(QStringList, expected);
    QCOMPARE(corvane::osListEntries(code), expected);
}

void TestPicklists::modelList_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");

    // What an unknown code leaves to choose from: the placeholder and the closing entry, with no
    // models between them.
    const QStringList bare = {u"{Choose One}"_s, u"Multiple"_s};
    QTest::addRow("L") << u"L"_s
                       << QStringList{u"{Choose One}"_s, u"KX-11"_s, u"KX-12"_s, u"KX-13"_s,
                                      u"KX-14"_s, u"KX-15"_s, u"Multiple"_s};
    QTest::addRow("B") << u"B"_s
                       << QStringList{u"{Choose One}"_s, u"RT-21"_s, u"RT-22"_s, u"RT-23"_s,
                                      u"Multiple"_s};
    QTest::addRow("V") << u"V"_s
                       << QStringList{u"{Choose One}"_s, u"PV-31"_s, u"PV-32"_s, u"PV-34"_s,
                                      u"Multiple"_s};
    QTest::addRow("N") << u"N"_s << QStringList{u"{Choose One}"_s} + kGlSeries + QStringList{u"Multiple"_s};
    // Q joins the PV models, PV-33 included, with the whole GL series: 1 + 4 + 14 + 1 = 20
    // entries.
    QTest::addRow("Q") << u"Q"_s
                       << QStringList{u"{Choose One}"_s, u"PV-31"_s, u"PV-32"_s, u"PV-33"_s,
                                      u"PV-34"_s} + kGlSeries + QStringList{u"Multiple"_s};
    QTest::addRow("empty") << QString() << bare;
    QTest::addRow("lower-case q") << u"q"_s << bare;
    QTest::addRow("lower-case v") << u"v"_s << bare;
    // Two known codes in one string count as one unknown code; their lists are not joined.
    QTest::addRow("two codes") << u"VN"_s << bare;
    QTest::addRow("unknown X") << u"X"_s << bare;
}

void TestPicklists::modelList()
{
    QFETCH(QString, code);
    QFETCH(QStringList, expected);
    const QStringList entries = corvane::modelListEntries(code);
    QCOMPARE(entries, expected);
    // PV-33 belongs to Q alone.
    QCOMPARE(entries.contains(u"PV-33"_s), code == u"Q"_s);
}

void TestPicklists::controllerList_data()
{
    QTest::addColumn<QString>("code");
    // False stands for a code that has no controller list at all, which the function reports as an
    // empty optional and not as a list without entries.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("L") << u"L"_s << true << kControllerListA;
    QTest::addRow("B") << u"B"_s << true << kControllerListA;
    QTest::addRow("N") << u"N"_s << true << kControllerListN;
    QTest::addRow("V") << u"V"_s << true << kControllerListV;
    // Q is known to the model and operating system lists but has no controller list, so it ends up
    // with the unknown codes here.
    QTest::addRow("Q") << u"Q"_s << false << QStringList();
    QTest::addRow("empty") << QString() << false << QStringList();
    QTest::addRow("lower-case v") << u"v"_s << false << QStringList();
    QTest::addRow("lower-case l") << u"l"_s << false << QStringList();
    QTest::addRow("lower-case n") << u"n"_s << false << QStringList();
    QTest::addRow("padded V") << u" V"_s << false << QStringList();
    QTest::addRow("unknown X") << u"X"_s << false << QStringList();
}

void TestPicklists::controllerList()
{
    QFETCH(QString, code);
    QFETCH(bool, asked);
    QFETCH(QStringList, expected);

    const std::optional<QStringList> entries = corvane::controllerListEntries(code);
    // A mismatch ends the test at this line, so the optional is read below only when it holds a
    // list.
    QCOMPARE(entries.has_value(), asked);
    if (asked)
        QCOMPARE(*entries, expected);
}

// Runs the rules shared by the lists over known and unknown codes alike, without looking at the
// entries in between.
void TestPicklists::everyListStartsWithPlaceholder()
{
    for (const QString &code : kAllCodes) {
        const QString where = u"code \"%1\""_s.arg(code);
        // The order matters below: index 1 is the model list.
        QList<QStringList> lists = {corvane::osListEntries(code), corvane::modelListEntries(code)};
        if (const auto controllers = corvane::controllerListEntries(code)) {
            // The placeholder, "Other" and "Multiple" make three. Checking the size first also
            // keeps the index size() - 2 in range.
            QVERIFY2(controllers->size() >= 3, qPrintable(where));
            QVERIFY2(controllers->endsWith(u"Multiple"_s), qPrintable(where));
            QVERIFY2(controllers->at(controllers->size() - 2) == u"Other"_s, qPrintable(where));
            lists << *controllers;
        }
        // The operating system list has no such closing entry, so index 0 is left out of this
        // check.
        QVERIFY2(lists[1].endsWith(u"Multiple"_s), qPrintable(where));
        // Going through a const view keeps the Qt list from detaching, which would copy it.
        for (const QStringList &list : std::as_const(lists)) {
            // first() needs at least one entry, so this check comes before it.
            QVERIFY2(!list.isEmpty(), qPrintable(where));
            QCOMPARE(list.first(), QString::fromLatin1(corvane::kChooseOne));
            // The count catches a second placeholder further down, which looking at the first
            // entry would miss.
            QCOMPARE(list.count(QString::fromLatin1(corvane::kChooseOne)), 1);
        }
    }
    // Ties the constant to its literal text. The loop above compares the lists with the constant
    // alone and could not notice a new wording.
    QCOMPARE(QString::fromLatin1(corvane::kChooseOne), u"{Choose One}"_s);
}

// The two families are different entries; the marks are the copyright sign and nothing else.
void TestPicklists::controllerNamingFamilies()
{
    // Each of these three codes must have a list, since the optionals are read without asking;
    // controllerList checks that they do.
    const QStringList a = *corvane::controllerListEntries(u"L"_s);
    const QStringList n = *corvane::controllerListEntries(u"N"_s);
    const QStringList v = *corvane::controllerListEntries(u"V"_s);

    for (const QString &entry : a) {
        if (entry.startsWith(u"Allen"_s))
            QVERIFY2(entry.startsWith(u"Allen Bradley "_s), qPrintable(entry));
        for (QChar c : entry)
            QVERIFY2(c.unicode() < 0x80, qPrintable(entry));
    }
    QVERIFY(a.contains(u"Allen Bradley Micrologix Series"_s));

    int marks = 0;
    for (const QStringList *list : {&n, &v}) {
        for (const QString &entry : *list) {
            if (entry.startsWith(u"Allen"_s))
                QVERIFY2(entry.startsWith(u"Allen-Bradley "_s), qPrintable(entry));
            for (QChar c : entry) {
                // This also finds text decoded wrongly: the UTF-8 bytes of the sign read as
                // Latin-1 give U+00C2 before U+00A9, and U+00C2 is refused.
                QVERIFY2(c.unicode() < 0x80 || c.unicode() == 0x00A9, qPrintable(entry));
                // The comparison adds 1 for a sign and 0 for other characters.
                marks += c.unicode() == 0x00A9;
            }
        }
    }
    // Without this, lists that had lost all their signs would pass the loop above.
    QVERIFY(marks > 0);
    // Written with escapes, so this check does not depend on how the compiler reads the signs
    // typed directly into the lists above.
    QCOMPARE(n.at(19), u"Koyo DL105\u00A9, DL205\u00A9, DL405\u00A9 Series"_s);

    // Every V entry is an N entry, spelled the same and in the same order.
    qsizetype from = 0;
    for (const QString &entry : v) {
        // Each search starts just after the last hit, so an entry out of order is not found and
        // gives -1. "GE Fanuc Series 90" is found at 13, the next search starts at 14 and finds
        // the Idec entry at 15.
        const qsizetype at = n.indexOf(entry, from);
        QVERIFY2(at >= 0, qPrintable(entry));
        from = at + 1;
    }
}

QTEST_APPLESS_MAIN(TestPicklists)
#include "tst_picklists.moc"
