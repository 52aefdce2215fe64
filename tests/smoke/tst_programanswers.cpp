// The real program asked for its help or version: it answers on standard output and ends, with
// no window and no saved file. It runs with X11 asked for and no display, so a start of the window
// system would end the process with Qt's failure instead of an answer; every other argument text
// must go that way.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

QString program()
{
    return QString::fromLocal8Bit(qgetenv("CORVANE_PROGRAM"));
}

const QByteArray kSaved = "saved entries\r\n";

// Every file under `folder` with its contents, to compare before and after a run.
QMap<QString, QByteArray> filesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir()) {
            const auto inner = filesUnder(info.filePath());
            for (auto it = inner.begin(); it != inner.end(); ++it)
                files.insert(it.key(), it.value());
            files.insert(info.filePath() + u'/', {});
        } else {
            QFile file(info.filePath());
            files.insert(info.filePath(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
        }
    }
    return files;
}

} // namespace

class TestProgramAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo(program()).isExecutable(), "CORVANE_PROGRAM names no program"); }
    void answer_data();
    void answer();
};

void TestProgramAnswers::answer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine"); // empty: no answer, the window system is started

    const QString usage = QStringLiteral("Usage: corvane-register [/ip:X] [/sw:X] [/ve:NNNN]");
    const QString version = QStringLiteral("corvane-register " CORVANE_EXPECTED_VERSION);
    QTest::addRow("--help") << QStringList{"--help"} << usage;
    QTest::addRow("-h") << QStringList{"-h"} << usage;
    QTest::addRow("--version") << QStringList{"--version"} << version;
    QTest::addRow("-V") << QStringList{"-V"} << version;

    QTest::addRow("no arguments") << QStringList{} << QString();
    QTest::addRow("--help with a switch") << QStringList{"--help", "/sw:L"} << QString();
    QTest::addRow("switch then --version") << QStringList{"/sw:L", "--version"} << QString();
    QTest::addRow("both") << QStringList{"-h", "-V"} << QString();
    QTest::addRow("empty argument first") << QStringList{"", "--help"} << QString();
    QTest::addRow("-v") << QStringList{"-v"} << QString();
    QTest::addRow("--Help") << QStringList{"--Help"} << QString();
}

void TestProgramAnswers::answer()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    // A private copy of the program in a folder of its own, with a user.dat beside it and one in
    // the per-user data folder: whichever it would read or write, the test sees it.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString bin = scratch.filePath(QStringLiteral("bin"));
    const QString data = scratch.filePath(QStringLiteral("data"));
    const QString saved = data + QStringLiteral("/Corvane/corvane-register");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(saved));
    QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString copy = bin + QStringLiteral("/corvane-register");
    QVERIFY(QFile::copy(program(), copy));
    for (const QString &path : {bin + QStringLiteral("/user.dat"), saved + QStringLiteral("/user.dat")}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(kSaved), kSaved.size());
    }
    const auto before = filesUnder(scratch.path());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("CORVANE_REGISTRATION_HOST"), QStringLiteral("127.0.0.1:9"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(scratch.path());
    // Qt's failure without a display aborts; no core file for that.
    process.setChildProcessModifier([] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    });
    process.start(copy, arguments);
    QVERIFY2(process.waitForFinished(30000), "the program neither answered nor failed");
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();

    if (firstLine.isEmpty()) {
        QVERIFY2(out.isEmpty(), out.constData());
        QVERIFY2(process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0,
                 "the window system did not start, or started without a display");
    } else {
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(err.isEmpty(), err.constData());
        QVERIFY(out.endsWith('\n'));
        QCOMPARE(QString::fromUtf8(out).section(u'\n', 0, 0), firstLine);
    }
    QCOMPARE(filesUnder(scratch.path()), before);
}

QTEST_GUILESS_MAIN(TestProgramAnswers)
#include "tst_programanswers.moc"
