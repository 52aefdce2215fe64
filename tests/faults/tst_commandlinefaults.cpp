// Command lines nobody should type: the window starts, its state is sane, and what it shows
// survives Register Later and the next start. Drive letters go to the real volume-label reader,
// pointed at an empty folder so nothing mounted on this machine can answer.
#include "faultsupport.h"
#include "uifixture.h"

#include "qt/qtplatform.h"

using namespace corvane;
using namespace corvane::test;

// Qt Test calls start() once for each row of start_data(). A row pairs a raw command line with the
// product, version and install path the window must derive from it.
class TestCommandLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    // Polls until no modal dialog is active, so a box still closing in one row cannot leak into
    // the next.
    void cleanup() { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }
    void start_data();
    void start();
};

void TestCommandLineFaults::start_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("version");     // the version box
    QTest::addColumn<QString>("installPath"); // null: no "/ip:" value

    const QString none;
    const QString megabyte(1024 * 1024, u'x');
    QString manySwitches;
    // Whole groups are appended, so the text ends a little past 1 MiB but never in the middle of a
    // switch. The diagnostic switch is followed by a space, not a closing #, so debug mode stays
    // off.
    while (manySwitches.size() < 1024 * 1024)
        manySwitches += QStringLiteral("/sw:V /ve:200 /ip:Q /#nml_mzicr_tyny ");

    QTest::addRow("empty") << "" << "Software" << "" << none;
    QTest::addRow("1 MB of text") << megabyte << "Software" << "" << none;
    QTest::addRow("1 MB of switches") << manySwitches << "Vantik-20" << "2.00" << "Q:\\";
    QTest::addRow("/ip: at the end") << "/sw:L /ve:310 /ip:" << "Lumora-10" << "3.10" << none;
    QTest::addRow("/sw: at the end") << "/ve:310 /sw:" << "Software" << "3.10" << none;
    QTest::addRow("/ve: at the end") << "/sw:N /ve:" << "Nextra-30" << "" << none;
    // The last two digits are the decimals, so 310 gives 3.10 while 31 leaves nothing before the
    // point and gives .31.
    QTest::addRow("/ve: cut short") << "/sw:N /ve:31" << "Nextra-30" << ".31" << none;
    QTest::addRow("diagnostic switch cut short") << "/sw:B /#nml_mzicr_tyny" << "Brevia-50" << "" << none;
    // The first of each repeated switch wins: V, 200 and A.
    QTest::addRow("repeated switches") << "/sw:V /sw:L /ve:200 /ve:300 /ip:A /ip:B" << "Vantik-20" << "2.00" << "A:\\";
    QTest::addRow("/ip: accented letter") << "/ip:\u00e9 /sw:N /ve:300 " << "Nextra-30" << "3.00" << "\u00e9:\\";
    QTest::addRow("/ip: slash") << "/ip:/ /sw:Q" << "Quillon-40" << "" << "/:\\";
    QTest::addRow("/ip: dot") << "/ip:. /sw:B /ve:0100" << "Brevia-50" << "1.00" << ".:\\";
    QTest::addRow("/ip: backslash") << "/ip:\\ /sw:L /ve:310 " << "Lumora-10" << "3.10" << "\\:\\";
    // The emoji is two UTF-16 units, D83D DE00. The drive letter is a single unit, so only the
    // high surrogate reaches the expected path.
    QTest::addRow("/ip: outside the BMP") << "/ip:\U0001F600 /sw:L" << "Lumora-10" << "" << QString(QChar(0xD83D)) + ":\\";
    QTest::addRow("/sw: outside the BMP") << "/sw:\U0001F600 /ve:200 " << "Software" << "2.00" << none;
    QTest::addRow("control characters") << "/sw:\x01 /ve:\t\t\t\t" << "Software" << "" << none;
    // CR and LF take up two of the four version characters, which leaves 12 and so .12.
    QTest::addRow("escape sequences and line breaks")
        << "\x1b[31m/sw:L\x1b[0m /ve:\r\n12" << "Lumora-10" << ".12" << none;
    QTest::addRow("negative version") << "/sw:V /ve:-999" << "Vantik-20" << "-9.99" << none;
    QTest::addRow("largest version") << "/sw:V /ve:9999" << "Vantik-20" << "99.99" << none;
    QTest::addRow("version with an exponent") << "/sw:V /ve:1e99" << "Vantik-20" << "" << none;
    QTest::addRow("version with a sign") << "/sw:V /ve:+310" << "Vantik-20" << "3.10" << none;
    // These are the Arabic-Indic digits for 310; unlike the ASCII ones, they must leave the box
    // empty.
    QTest::addRow("version in other digits") << "/sw:V /ve:\u0663\u0661\u0660 " << "Vantik-20" << "" << none;
}

void TestCommandLineFaults::start()
{
    QFETCH(QString, arguments);
    QFETCH(QString, product);
    QFETCH(QString, version);
    QFETCH(QString, installPath);

    QTemporaryDir nothingMounted;
    // Declared before the fixture so that it is destroyed after it: the lambda below hands out its
    // address.
    MountVolumeLabels labels(nothingMounted.path());
    WindowFixture f;
    f.adjustPlatform = [&labels](Platform &platform) { platform.volumeLabels = &labels; };
    RegisterProbe &w = f.open(arguments);
    QVERIFY(w.window.isVisible());
    checkSane(w);
    // A failed check inside checkSane() returns only from that helper, so the row has to be ended
    // here.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.SWName(), product);
    QCOMPARE(w.txtRegInfo[11]->text(), version);
    QCOMPARE(w.txtRegInfo[12]->text(), QString());
    QCOMPARE(w.InstallPath(), installPath.isNull() ? QString() : installPath);
    QCOMPARE(w.DebugMode(), arguments.contains(QStringLiteral("/#nml_mzicr_tyny#")));
    // No label was read, so there is nothing to show before the window.
    QVERIFY(f.doubles.dialogs.events.isEmpty());

    const Shown before = shown(w);
    w.cmdRegister[2]->click();
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    QCOMPARE(f.ended->size(), 1);
    // Drops the box from Register Later, so the last check sees only what the second start adds.
    f.doubles.dialogs.clear();
    // No command line this time, so the values compared below have to come from the saved record.
    RegisterProbe &again = f.open();
    const Shown after = shown(again);
    QCOMPARE(after.boxes, before.boxes);
    QCOMPARE(after.product, before.product);
    QVERIFY(f.doubles.dialogs.events.isEmpty());
}

QTEST_MAIN(TestCommandLineFaults)
#include "tst_commandlinefaults.moc"
