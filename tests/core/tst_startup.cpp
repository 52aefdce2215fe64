/*
 * Checks how resolveStartup turns the command line, a drive's volume label, the saved user.dat and
 * the screen size into the state the registration form starts with. A World describes the outside
 * sources, start() feeds it in through callbacks that count their use, and the tests compare both
 * the result and the sources asked. The rows fix the order of precedence: a usable label beats the
 * switches, and the saved file is read only when the argument string is empty. The remaining tests
 * cover the debug messages, the window height, partial saved files and values too long for their
 * boxes.
 */
#include "core/startup.h"

#include <QTest>

#include "testfiles.h"

using namespace corvane;
using corvane::test::crlfLinesUtf8;

namespace {

// What the outside world gives one start.
struct World
{
    QString arguments;
    // An empty string here is a successful query of a drive with an empty label, which differs
    // from nothing: with the debug switch the former produces messages and the latter none.
    std::optional<QString> label;      // what drive queries report; nothing = the query fails
    // Nothing and an empty QByteArray are different cases: the empty file still counts as read and
    // sets fileRead.
    std::optional<QByteArray> saved;   // user.dat's bytes; nothing = no file
};

// Expected outcome of one start. The rows fill it by position, so a field inserted in the middle
// shifts the values after it, and the neighbouring bools would accept the shift without a compile
// error.
struct Identity
{
    QString swId;
    QString swName;
    int softwarePosition = 0;
    QString versionBox;
    QString serialBox;
    // Kept apart from versionBox because the two can differ: with "/sw:V" alone the box stays
    // empty while this is "3.10".
    QString swVersion;
    // A tab stop is expected to be false once start-up has settled that box's value, so the Tab
    // key passes over it. A blank or short serial keeps its stop.
    bool softwareTabStop = true;
    bool versionTabStop = true;
    bool serialTabStop = true;
    bool fileRead = false;
};

// Which outside sources start-up asked.
struct Asked
{
    QString labelLetters;   // one letter per label query
    int savedReads = 0;
};

// Pairs the result with the record of queries, since StartupResult alone can't show that a source
// was left alone.
struct Run
{
    StartupResult result;
    Asked asked;
};

// Runs resolveStartup once against the given world. The default screen is 9000 / 15 = 600 pixels
// high, so tests that don't care about the height can leave it out.
Run start(const World &world, int screenHeightTwips = 9000, int twipsPerPixelY = 15)
{
    Run run;
    StartupInput input;
    input.arguments = world.arguments;
    // Both callbacks capture run by reference, so every query made during resolveStartup lands in
    // the record that is returned.
    input.queryVolumeLabel = [&](QChar letter) {
        run.asked.labelLetters += letter;
        return world.label;
    };
    input.readSavedFile = [&]() {
        ++run.asked.savedReads;
        return world.saved;
    };
    input.screenHeightTwips = screenHeightTwips;
    input.twipsPerPixelY = twipsPerPixelY;
    run.result = resolveStartup(input);
    return run;
}

// user.dat as the writer lays it out: 21 lines, CR LF after each.
QByteArray savedFile(const QStringList &lines)
{
    return crlfLinesUtf8(lines);
}

QByteArray nextraFile()
{
    // Line 15 holds position 5 on purpose: the product comes from line 21's name.
    return savedFile({"Ann Smith", "Acme", "1 Main St", "", "Springfield", "IL", "62701", "Canada",
                      "ann@example.com", "555-0100", "555-0101", "2.00", "54321", "Dealer", "5", "2",
                      "-1", "3", "Line one", "2.50", "Nextra-30"});
}

// From label L310_12345: code L, version 310 / 100 = 3.10, serial 12345. All three boxes are
// settled, so no tab stop remains.
const Identity kLumoraFromLabel{"L", "Lumora-10", 1, "3.10", "12345", "3.10", false, false, false, false};
// From "/sw:V /ve:200". Switches carry no serial, so that box is empty and keeps its tab stop.
const Identity kVantikFromSwitches{"V", "Vantik-20", 2, "2.00", "", "2.00", false, false, true, false};

} // namespace

// These must stand at global scope, outside any namespace, because the macro specialises a Qt
// template. They let the types travel through addColumn and QFETCH; declaring StartupMessage also
// covers QList<StartupMessage>.
Q_DECLARE_METATYPE(World)
Q_DECLARE_METATYPE(Identity)
Q_DECLARE_METATYPE(Asked)
Q_DECLARE_METATYPE(corvane::StartupMessage)

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: it calls identity_data first, then identity once per row.
    // Renaming one without the other breaks the pair.
    void identity_data();
    void identity();
    void diagnosticMessages_data();
    void diagnosticMessages();
    void windowHeight_data();
    void windowHeight();
    void savedFileFillsTheForm();
    void shortSavedFileLeavesTheRest();
    void numbersThatDoNotFitTheBoxesAreCut();
};

void TestStartup::identity_data()
{
    QTest::addColumn<World>("world");
    QTest::addColumn<Identity>("expected");
    QTest::addColumn<Asked>("asked");

    const QString vantikSwitches = QStringLiteral("/ip:D /sw:V /ve:200");

    // Each source names a different product here, L in the label, V in the switches and N in the
    // file, so the result shows which one won.
    QTest::addRow("label wins over switches and saved file")
        << World{vantikSwitches, "L310_12345", nextraFile()} << kLumoraFromLabel << Asked{"D", 0};
    QTest::addRow("label with a point") << World{vantikSwitches, "L310_123.45", {}} << kLumoraFromLabel
                                        << Asked{"D", 0};
    // The label's code is raised to upper case; the "/sw:v" row below shows that the switch's code
    // is not.
    QTest::addRow("label with lower-case code")
        << World{vantikSwitches, "l310_12345", {}} << kLumoraFromLabel << Asked{"D", 0};
    // The box takes five characters of the serial, so 1234567 ends up as 12345.
    QTest::addRow("label with long serial")
        << World{vantikSwitches, "L310_1234567", {}} << kLumoraFromLabel << Asked{"D", 0};
    QTest::addRow("label with short serial")
        << World{vantikSwitches, "L310_123", {}}
        << Identity{"L", "Lumora-10", 1, "3.10", "123", "3.10", false, false, true, false}
        << Asked{"D", 0};
    // The lower-case d must reach the query unchanged and also appear in InstallPath. The serial
    // 00007 keeps its leading zeros.
    QTest::addRow("drive letter passed as given")
        << World{"/ip:d", "B250_00007", {}}
        << Identity{"B", "Brevia-50", 5, "2.50", "00007", "2.50", false, false, false, false}
        << Asked{"d", 0};

    // Each label departs from the usable L310_12345 in one part: version 099, serial 00000, code
    // X, or no underscore. The switches then decide, and the saved file stays unread although one
    // is there.
    for (const char *label : {"L099_12345", "L310_00000", "X310_12345", "L31012345"}) {
        QTest::addRow("unusable label %s", label)
            << World{vantikSwitches, QString::fromLatin1(label), nextraFile()} << kVantikFromSwitches
            << Asked{"D", 0};
    }
    QTest::addRow("failed label query") << World{vantikSwitches, {}, {}} << kVantikFromSwitches
                                        << Asked{"D", 0};
    // The label on offer would give Lumora-10, so a query made without a letter would change the
    // result as well as the record.
    QTest::addRow("/ip: without a letter asks nothing")
        << World{"/sw:V /ve:200 /ip:", "L310_12345", {}} << kVantikFromSwitches << Asked{"", 0};
    // The rejected label says 5.00 and there is no /ve:, so SWVersion must be the default 3.10 and
    // the version box must stay empty.
    QTest::addRow("unusable label's version does not linger")
        << World{"/ip:D /sw:V", "L500_00000", {}}
        << Identity{"V", "Vantik-20", 2, "", "", "3.10", false, true, true, false} << Asked{"D", 0};

    QTest::addRow("/ve:0310") << World{"/sw:V /ve:0310", {}, {}}
                              << Identity{"V", "Vantik-20", 2, "3.10", "", "3.10", false, false, true, false}
                              << Asked{"", 0};
    QTest::addRow("/ve:310 and a blank")
        << World{"/ve:310 /sw:V", {}, {}}
        << Identity{"V", "Vantik-20", 2, "3.10", "", "3.10", false, false, true, false} << Asked{"", 0};
    QTest::addRow("/ve:310 at the end")
        << World{"/sw:V /ve:310", {}, {}}
        << Identity{"V", "Vantik-20", 2, "3.10", "", "3.10", false, false, true, false} << Asked{"", 0};
    QTest::addRow("/ve:1000") << World{"/sw:N /ve:1000", {}, {}}
                              << Identity{"N", "Nextra-30", 3, "10.00", "", "10.00", false, false, true, false}
                              << Asked{"", 0};
    // Only the 3 before the point counts, and 3 / 100 is written .03 without a leading zero.
    // Unlike 2.00 or 3.10, this version leaves the box its tab stop.
    QTest::addRow("/ve:3.10 reads as 3")
        << World{"/sw:Q /ve:3.10", {}, {}}
        << Identity{"Q", "Quillon-40", 4, ".03", "", ".03", false, true, true, false} << Asked{"", 0};
    // The lower-case v is kept as the id but matches no product, so the name falls back to
    // Software at position 0.
    QTest::addRow("/sw:v lower case")
        << World{"/sw:v /ve:200", {}, {}}
        << Identity{"v", "Software", 0, "2.00", "", "2.00", true, false, true, false} << Asked{"", 0};
    QTest::addRow("no /sw:") << World{"/ve:200", {}, {}}
                             << Identity{"", "Software", 0, "2.00", "", "2.00", true, false, true, false}
                             << Asked{"", 0};
    QTest::addRow("no /ve:") << World{"/sw:V", {}, {}}
                             << Identity{"V", "Vantik-20", 2, "", "", "3.10", false, true, true, false}
                             << Asked{"", 0};
    QTest::addRow("/ve:abcd") << World{"/sw:V /ve:abcd", {}, {}}
                              << Identity{"V", "Vantik-20", 2, "", "", "3.10", false, true, true, false}
                              << Asked{"", 0};
    // Any argument text, even without a usable switch, is enough to keep the saved file from being
    // read.
    QTest::addRow("arguments without identity skip the saved file")
        << World{"/#nml_mzicr_tyny#", {}, nextraFile()}
        << Identity{"", "Software", 0, "", "", "3.10", true, true, true, false} << Asked{"", 0};

    QTest::addRow("no arguments, no saved file")
        << World{"", {}, {}} << Identity{"", "Software", 0, "", "", "3.10", true, true, true, false}
        << Asked{"", 1};
    QTest::addRow("no arguments, saved Nextra-30")
        << World{"", {}, nextraFile()}
        << Identity{"N", "Nextra-30", 3, "2.00", "54321", "2.50", false, false, false, true}
        << Asked{"", 1};
    QTest::addRow("no arguments, saved name unknown")
        << World{"", {}, savedFile({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "2", "0", "0",
                                    "0", "", "3.10", "Software"})}
        << Identity{"S", "Software", 0, "", "", "3.10", true, true, true, true} << Asked{"", 1};
    QTest::addRow("no arguments, empty saved file")
        << World{"", {}, QByteArray()} << Identity{"", "Software", 0, "", "", "3.10", true, true, true, true}
        << Asked{"", 1};
}

void TestStartup::identity()
{
    QFETCH(World, world);
    QFETCH(Identity, expected);
    QFETCH(Asked, asked);

    const Run run = start(world);
    const StartupResult &r = run.result;
    QCOMPARE(r.SW_ID, expected.swId);
    QCOMPARE(r.SWName, expected.swName);
    QCOMPARE(r.softwarePosition, expected.softwarePosition);
    QCOMPARE(r.fields[Field::Version], expected.versionBox);
    QCOMPARE(r.fields[Field::SerialNumber], expected.serialBox);
    QCOMPARE(r.SWVersion, expected.swVersion);
    QCOMPARE(r.softwareTabStop, expected.softwareTabStop);
    QCOMPARE(r.versionTabStop, expected.versionTabStop);
    QCOMPARE(r.serialTabStop, expected.serialTabStop);
    QCOMPARE(r.fileRead, expected.fileRead);
    QCOMPARE(r.Title, expected.swName + " Registration");
    QCOMPARE(r.caption, "Register Corvane' " + expected.swName);
    // True for any non-empty argument string, even when no product came out of it.
    QCOMPARE(r.identityFound, !world.arguments.isEmpty());
    // Comparing the string checks both the letter and the number of queries: a second query would
    // give "DD" instead of "D".
    QCOMPARE(run.asked.labelLetters, asked.labelLetters);
    QCOMPARE(run.asked.savedReads, asked.savedReads);
    if (!asked.labelLetters.isEmpty())
        QCOMPARE(r.InstallPath, asked.labelLetters + ":\\");
    if (!r.fileRead)
        QCOMPARE(r.fields[Field::Country], QStringLiteral("USA"));
}

void TestStartup::diagnosticMessages_data()
{
    QTest::addColumn<World>("world");
    QTest::addColumn<bool>("debugMode");
    QTest::addColumn<QList<StartupMessage>>("messages");

    // The identity message keeps this fixed title even when the label names a product, as in the
    // first row.
    const QString title = QStringLiteral("Register Corvane Software");
    const auto volume = [](const QString &label) {
        return StartupMessage{label, QStringLiteral("Volume Name"), true};
    };

    // The volume message comes first and shows the label with its point already removed; the
    // parsed parts follow in the second message.
    QTest::addRow("usable label") << World{"/#nml_mzicr_tyny# /ip:D", "L310_123.45", {}} << true
                                  << QList<StartupMessage>{
                                         volume("L310_12345"),
                                         {"SW ID: L, Version: 3.10, Serial Num: 12345", title, false}};
    // No blank separates the two switches, and both are still recognised. Without an underscore
    // only the code can be read, so version and serial stay blank.
    QTest::addRow("label without separator")
        << World{"/ip:E/#nml_mzicr_tyny#", "l31012345", {}} << true
        << QList<StartupMessage>{volume("l31012345"), {"SW ID: L, Version: , Serial Num: ", title, false}};
    QTest::addRow("version not a number")
        << World{"/ip:E /#nml_mzicr_tyny#", "Xabc_1", {}} << true
        << QList<StartupMessage>{volume("Xabc_1"), {"SW ID: X, Version: , Serial Num: 1", title, false}};
    QTest::addRow("empty label") << World{"/ip:E /#nml_mzicr_tyny#", "", {}} << true
                                 << QList<StartupMessage>{
                                        volume(""), {"SW ID: , Version: , Serial Num: ", title, false}};
    QTest::addRow("failed query") << World{"/#nml_mzicr_tyny# /ip:D", {}, {}} << true
                                  << QList<StartupMessage>{};
    // The messages report on the label query, so an identity from /sw: alone produces none.
    QTest::addRow("no /ip:") << World{"/#nml_mzicr_tyny# /sw:L", "L310_12345", {}} << true
                             << QList<StartupMessage>{};
    QTest::addRow("/ip: without a letter") << World{"/#nml_mzicr_tyny# /ip:", "L310_12345", {}}
                                           << true << QList<StartupMessage>{};
    QTest::addRow("no debug switch") << World{"/ip:D", "L310_12345", {}} << false
                                     << QList<StartupMessage>{};
    QTest::addRow("debug switch is case-sensitive")
        << World{"/#NML_MZICR_TYNY# /ip:D", "L310_12345", {}} << false << QList<StartupMessage>{};
}

void TestStartup::diagnosticMessages()
{
    QFETCH(World, world);
    QFETCH(bool, debugMode);
    QFETCH(QList<StartupMessage>, messages);

    const StartupResult r = start(world).result;
    QCOMPARE(r.DebugMode, debugMode);
    // QCOMPARE leaves the test on a mismatch, so the loop below can't index past the end of the
    // shorter list.
    QCOMPARE(r.messages.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QCOMPARE(r.messages.at(i).text, messages.at(i).text);
        QCOMPARE(r.messages.at(i).title, messages.at(i).title);
        QCOMPARE(r.messages.at(i).informationIcon, messages.at(i).informationIcon);
    }
}

void TestStartup::windowHeight_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("twipsPerPixel");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("windowHeight");

    // From 600 pixels upward the window is 8580 high, below that 6180. The rows close in on that
    // limit from both sides.
    QTest::addRow("600 pixels") << 9000 << 15 << 600 << 8580;
    QTest::addRow("480 pixels") << 7200 << 15 << 480 << 6180;
    QTest::addRow("599 pixels") << 8985 << 15 << 599 << 6180;
    QTest::addRow("599.53 rounds up") << 8993 << 15 << 600 << 8580;
    QTest::addRow("599.47 rounds down") << 8992 << 15 << 599 << 6180;
    // Halves go to the even neighbour: 1199 / 2 = 599.5 gives 600, and 1201 / 2 = 600.5 also gives
    // 600 where rounding up would give 601.
    QTest::addRow("599.5 goes to even 600") << 1199 << 2 << 600 << 8580;
    QTest::addRow("600.5 goes to even 600") << 1201 << 2 << 600 << 8580;
    QTest::addRow("598.5 goes to even 598") << 1197 << 2 << 598 << 6180;
    QTest::addRow("1080 pixels at 12 twips") << 12960 << 12 << 1080 << 8580;
    // Zero twips per pixel must not lead to a division; the height counts as 0 pixels and the
    // small window is used.
    QTest::addRow("no twips per pixel") << 9000 << 0 << 0 << 6180;
}

void TestStartup::windowHeight()
{
    QFETCH(int, twips);
    QFETCH(int, twipsPerPixel);
    QFETCH(int, pixels);
    QFETCH(int, windowHeight);

    const StartupResult r = start(World{}, twips, twipsPerPixel).result;
    QCOMPARE(r.ScreenHeight, pixels);
    QCOMPARE(r.windowHeight, windowHeight);
}

void TestStartup::savedFileFillsTheForm()
{
    const StartupResult r = start(World{"", {}, nextraFile()}).result;

    // The first 14 lines of the file, in order, so the field at index i comes from line i + 1.
    const FieldTexts fields = {"Ann Smith", "Acme", "1 Main St", "", "Springfield", "IL", "62701", "Canada",
                               "ann@example.com", "555-0100", "555-0101", "2.00", "54321", "Dealer"};
    QCOMPARE(r.fields, fields);
    QCOMPARE(r.osPosition, 2);
    QCOMPARE(r.modelPosition, -1);
    QCOMPARE(r.plcPosition, 3);
    QCOMPARE(r.app, QStringLiteral("Line one"));
    QCOMPARE(r.softwarePosition, 3);
}

void TestStartup::shortSavedFileLeavesTheRest()
{
    // Ends inside the survey positions: what the file holds wins (its Country line is empty),
    // everything after its end keeps what start-up set.
    const StartupResult r = start(World{"", {}, savedFile({"Ann", "Acme", "", "", "", "", "", "", "",
                                                             "", "", "", "", "", "1", "4"})})
                                .result;
    QCOMPARE(r.fields[0], QStringLiteral("Ann"));
    QCOMPARE(r.fields[1], QStringLiteral("Acme"));
    QCOMPARE(r.fields[Field::Country], QStringLiteral(""));
    QCOMPARE(r.osPosition, 4);
    QCOMPARE(r.modelPosition, 0);
    QCOMPARE(r.SWVersion, QStringLiteral("3.10"));
    QCOMPARE(r.SW_ID, QString());
    QCOMPARE(r.SWName, QStringLiteral("Software"));
    QVERIFY(r.fileRead);

    const StartupResult twoLines = start(World{"", {}, savedFile({"Ann", "Acme"})}).result;
    QCOMPARE(twoLines.fields[Field::Country], QStringLiteral("USA"));

    // A position line that is out of range keeps the list at 0.
    QStringList lines(21);
    lines[16] = "40000";
    lines[17] = "2";
    const StartupResult outOfRange = start(World{"", {}, savedFile(lines)}).result;
    QCOMPARE(outOfRange.modelPosition, 0);
    QCOMPARE(outOfRange.plcPosition, 2);
}

void TestStartup::numbersThatDoNotFitTheBoxesAreCut()
{
    // Values put in by start-up itself still respect the boxes' limits.
    const StartupResult label = start(World{"/ip:D", "L1234567_12345", {}}).result;
    // 1234567 / 100 = 12345.67 stays whole in SWVersion, while the box keeps the first five
    // characters, 12345.
    QCOMPARE(label.SWVersion, QStringLiteral("12345.67"));
    QCOMPARE(label.fields[Field::Version], QStringLiteral("12345"));
    QVERIFY(!label.versionTabStop);

    const StartupResult negative = start(World{"/sw:V /ve:-310", {}, {}}).result;
    QCOMPARE(negative.SWVersion, QStringLiteral("-3.10"));
    // The minus sign counts towards the limit: -3.10 is exactly five characters and fits uncut.
    QCOMPARE(negative.fields[Field::Version], QStringLiteral("-3.10"));
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
