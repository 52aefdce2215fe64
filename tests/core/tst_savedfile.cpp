#include "core/savedfile.h"
#include "core/savedlocation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

#include <functional>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(corvane::SavedEntries)

using OptionalPosition = std::optional<int>;
Q_DECLARE_METATYPE(OptionalPosition)

namespace QTest {
template<>
char *toString(const OptionalPosition &value)
{
    return value ? QTest::toString(*value) : qstrdup("(nothing)");
}
} // namespace QTest

namespace {

// What start-up hands the reader before the file is read.
SavedEntries startValues()
{
    SavedEntries entries;
    entries.fields[Field::Country] = QStringLiteral("USA");
    entries.swVersion = QStringLiteral("3.10");
    return entries;
}

// The start values with the changes a row expects.
SavedEntries startValuesWith(const std::function<void(SavedEntries &)> &change)
{
    SavedEntries entries = startValues();
    change(entries);
    return entries;
}

// Sets the process's file-creation mask while alive: 022 is what most desktops run with.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_previous;
};

struct stat statOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

// The permission bits, or -1 when nothing is there.
int modeOf(const QString &path)
{
    const struct stat status = statOf(path);
    return status.st_mode == 0 ? -1 : int(status.st_mode & 07777);
}

bool isRegularFile(const QString &path)
{
    return S_ISREG(statOf(path).st_mode);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The home the password database gives whoever runs the tests.
QString passwordDatabaseHome()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? QDir::cleanPath(QFile::decodeName(entry->pw_dir)) : QString();
}

// An owner that is neither root nor whoever runs the tests.
constexpr uid_t kOtherUid = 54321;
constexpr gid_t kOtherGid = 54321;

} // namespace

class TestSavedFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void nothingEnteredBytes();
    void roundTrip();
    void lineBreaksInsideValues_data();
    void lineBreaksInsideValues();
    void parse_data();
    void parse();
    void randomBytesStayWithinLimits();
    void readPosition_data();
    void readPosition();

    void besideProgram_data();
    void besideProgram();
    void locationOnDisk_data();
    void locationOnDisk();
    void readBytes();
    void linkIsNeverRead_data();
    void linkIsNeverRead();
    void writeReplacesLinkItself_data();
    void writeReplacesLinkItself();
    void modes_data();
    void modes();
    void writeCreatesMissingFolder();
    void failedWrite_data();
    void failedWrite();

    void heldFolderIsWritten_data();
    void heldFolderIsWritten();
    void readRightsOnlyFromOwnFile_data();
    void readRightsOnlyFromOwnFile();
    void nothingMadeInOtherUsersFolder_data();
    void nothingMadeInOtherUsersFolder();
    void leftoversRemoved();
    void perUserFolderFromEnvironment_data();
    void perUserFolderFromEnvironment();
};

void TestSavedFile::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestSavedFile::nothingEnteredBytes()
{
    // Register Later with nothing entered and no product known.
    SavedEntries entries = startValues();
    entries.swName = QStringLiteral("Software");

    const QByteArray expected = "\r\n\r\n\r\n\r\n\r\n\r\n\r\nUSA\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                                "0\r\n0\r\n0\r\n0\r\n"
                                "\r\n3.10\r\nSoftware\r\n";
    QCOMPARE(serializeSavedFile(entries), expected);
}

void TestSavedFile::roundTrip()
{
    SavedEntries written;
    for (int i = 0; i < kFieldCount; ++i)
        written.fields[i] = QStringLiteral("value %1 & + = %2").arg(i).arg(QChar(0xA9));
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
    QCOMPARE(bytes.count("\r\n"), 21);
    QVERIFY(bytes.endsWith("\r\nVantik-20\r\n"));
    QVERIFY(bytes.contains("\r\n-1\r\n7\r\n-1\r\n"));

    SavedEntries read = startValues();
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
    SavedEntries written;
    written.fields[0] = app;
    written.app = app;
    written.swName = QStringLiteral("Lumora-10");
    const QByteArray bytes = serializeSavedFile(written);
    QCOMPARE(bytes.count('\r'), 21);

    SavedEntries read;
    parseSavedFile(bytes, read);
    QCOMPARE(read.fields[0], readBack);
    QCOMPARE(read.fields[1], QString());
    QCOMPARE(read.app, readBack);
    QCOMPARE(read.swName, QStringLiteral("Lumora-10"));
}

void TestSavedFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SavedEntries>("start");
    QTest::addColumn<SavedEntries>("expected");

    // Values after the end keep what they held; a last line without its CR LF still counts.
    const SavedEntries osThree = startValuesWith([](SavedEntries &e) { e.osPosition = 3; });
    QTest::addRow("short file") << QByteArray("Ann\r\nAcme\r\n\r\n4 Elm") << osThree
        << startValuesWith([](SavedEntries &e) {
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
    QTest::addRow("LF only") << lfOnly << startValues() << startValuesWith([](SavedEntries &e) {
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
    QTest::addRow("more than 21 lines") << crlfLines(thirty) << startValues() << startValuesWith([](SavedEntries &e) {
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
        << startValues() << startValuesWith([](SavedEntries &e) {
               e.fields[0] = u"Caf\u00e9 M\u00fcller"_s;
               e.fields[1] = u"Allen-Bradley\u00a9"_s;
               e.fields[2] = u"Allen-Bradley\u00a9"_s;
               e.fields[3] = u"\u20ac \u201cquoted\u201d"_s;
           });

    QList<QByteArray> overLong;
    for (int i = 0; i < 21; ++i)
        overLong.append(i >= 14 && i <= 17 ? QByteArray("1") : QByteArray(100000, 'x'));
    QTest::addRow("over-long lines are cut") << crlfLines(overLong) << startValues()
        << startValuesWith([](SavedEntries &e) {
               for (int i = 0; i < kFieldCount; ++i)
                   e.fields[i] = QString(fieldLimit(i), u'x');
               e.softwarePosition = e.osPosition = e.modelPosition = e.plcPosition = 1;
               e.app = QString(kAppLimit, u'x');
               e.swVersion = e.swName = QString(255, u'x');
           });

    QTest::addRow("NUL bytes and stray line ends")
        << QByteArray("A\0B\r\n\0\r\n\r\r\n\n\n\xff\xfe\0", 16) << startValues()
        << startValuesWith([](SavedEntries &e) {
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
    QFETCH(SavedEntries, start);
    QFETCH(SavedEntries, expected);

    SavedEntries read = start;
    parseSavedFile(bytes, read);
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
    QRandomGenerator random(20240611);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(random.bounded(4000), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        SavedEntries any;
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
    QTest::addRow("2.5 to even") << "2.5" << OptionalPosition(2);
    QTest::addRow("3.5 to even") << "3.5" << OptionalPosition(4);
    QTest::addRow("not a number") << "x" << OptionalPosition(0);
    QTest::addRow("empty") << "" << OptionalPosition(0);
    QTest::addRow("sign alone") << "-" << OptionalPosition(0);
    QTest::addRow("nothing selected") << "-1" << OptionalPosition(-1);
    QTest::addRow("plus sign") << "+4" << OptionalPosition(4);
    QTest::addRow("trailing text") << "2abc" << OptionalPosition(2);
    QTest::addRow("exponent") << "1e2" << OptionalPosition(100);
    QTest::addRow("exponent with fraction") << "1.5E1" << OptionalPosition(15);
    QTest::addRow("negative exponent") << "25e-1" << OptionalPosition(2);
    QTest::addRow("incomplete exponent") << "1e" << OptionalPosition(1);
    QTest::addRow("tiny") << "1e-999999999999" << OptionalPosition(0);
    QTest::addRow("negative half") << "-0.5" << OptionalPosition(0);
    QTest::addRow("fraction only") << ".6" << OptionalPosition(1);
    QTest::addRow("highest") << "32767" << OptionalPosition(32767);
    QTest::addRow("lowest") << "-32768" << OptionalPosition(-32768);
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

    QCOMPARE(corvane::readPosition(line), position);
}

void TestSavedFile::besideProgram_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("permissions");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<uint>("runningUid");
    QTest::addColumn<bool>("beside");

    const QString own = QStringLiteral("/home/ann/corvane");
    QTest::addRow("own private folder") << own << true << true << 1000u << 0755u << false << 1000u << true;
    QTest::addRow("own folder, closed to others") << own << true << true << 1000u << 0700u << false << 1000u << true;
    QTest::addRow("group may write") << own << true << true << 1000u << 0775u << false << 1000u << false;
    QTest::addRow("others may write") << own << true << true << 1000u << 0757u << false << 1000u << false;
    QTest::addRow("shared like /tmp") << own << true << true << 1000u << 01777u << false << 1000u << false;
    QTest::addRow("someone else's folder") << own << true << true << 1001u << 0755u << false << 1000u << false;
    QTest::addRow("root in a user's folder") << own << true << true << 1000u << 0755u << false << 0u << false;
    QTest::addRow("owner may not write") << own << true << false << 1000u << 0555u << false << 1000u << false;
    QTest::addRow("read-only medium") << own << true << false << 1000u << 0755u << false << 1000u << false;
    QTest::addRow("not a folder") << own << false << false << 1000u << 0644u << false << 1000u << false;
    QTest::addRow("no folder known") << QString() << false << false << 0u << 0u << false << 1000u << false;
    QTest::addRow("installed into the user's own prefix")
        << "/home/ann/.local/bin" << true << true << 1000u << 0755u << true << 1000u << false;
    QTest::addRow("root run of /usr/bin") << "/usr/bin" << true << true << 0u << 0755u << false << 0u << false;
    QTest::addRow("root run of /usr/local/bin") << "/usr/local/bin" << true << true << 0u << 0755u << false << 0u << false;
    QTest::addRow("root run inside /opt") << "/opt/corvane/bin" << true << true << 0u << 0755u << false << 0u << false;
    QTest::addRow("user's copy inside /opt") << "/opt/ann" << true << true << 1000u << 0755u << false << 1000u << false;
    QTest::addRow("root run of /") << "/" << true << true << 0u << 0755u << false << 0u << false;
    QTest::addRow("root's own folder") << "/root/tools" << true << true << 0u << 0700u << false << 0u << true;
    QTest::addRow("a name that only begins like /usr") << "/usr2/ann" << true << true << 1000u << 0755u << false
                                                       << 1000u << true;
}

void TestSavedFile::besideProgram()
{
    QFETCH(QString, path);
    QFETCH(bool, isFolder);
    QFETCH(bool, writable);
    QFETCH(uint, owner);
    QFETCH(uint, permissions);
    QFETCH(bool, installed);
    QFETCH(uint, runningUid);
    QFETCH(bool, beside);

    const ProgramFolderFacts facts{path, isFolder, writable, owner, permissions, installed};
    const QStringList system = {QStringLiteral("/"), QStringLiteral("/etc"), QStringLiteral("/opt"),
                                QStringLiteral("/usr")};
    QCOMPARE(keepsSavedFileBesideProgram(facts, runningUid, system), beside);
}

void TestSavedFile::locationOnDisk_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("beside");

    QTest::addRow("own private folder") << "own" << true;
    QTest::addRow("group may write") << "group-writable" << false;
    QTest::addRow("someone else's folder") << "foreign" << false;
    QTest::addRow("installed into a user-owned prefix") << "installed" << false;
    QTest::addRow("copy in a system-like folder") << "system" << false;
    QTest::addRow("link to a system-like folder") << "link to system" << false;
    QTest::addRow("a file, not a folder") << "file" << false;
    QTest::addRow("missing folder") << "missing" << false;
    QTest::addRow("no folder known") << "empty" << false;
    QTest::addRow("the real /usr/bin") << "usr-bin" << false;
}

void TestSavedFile::locationOnDisk()
{
    QFETCH(QString, setup);
    QFETCH(bool, beside);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString systemLike = root.filePath("usr");
    QVERIFY(QDir().mkpath(systemLike + "/bin"));
    QString folder = root.filePath("program");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));

    if (setup == QLatin1String("group-writable")) {
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    } else if (setup == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("making a folder that belongs to someone else needs root");
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUid, kOtherGid), 0);
    } else if (setup == QLatin1String("installed")) {
        // As `cmake --install build --prefix ~/.local` leaves it, the prefix chosen only now: the
        // install rule of the saved-file code puts its mark into the prefix, the program is in bin.
        const QString prefix = root.filePath("prefix");
        folder = prefix + QStringLiteral("/" CORVANE_INSTALL_BINDIR);
        QVERIFY(QDir().mkpath(folder));
        QProcess install;
        install.start(QStringLiteral(CORVANE_CMAKE), {"-DCMAKE_INSTALL_PREFIX=" + prefix, "-P",
                                                      QStringLiteral(CORVANE_CORE_INSTALL_SCRIPT)});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAllStandardError().constData());
        QVERIFY(QFileInfo::exists(QDir::cleanPath(folder + QLatin1Char('/') + installMarkerPath())));
    } else if (setup == QLatin1String("system")) {
        folder = systemLike + "/bin";
    } else if (setup == QLatin1String("link to system")) {
        folder = root.filePath("link");
        QVERIFY(QFile::link(systemLike + "/bin", folder));
    } else if (setup == QLatin1String("file")) {
        folder = root.filePath("plain");
        QVERIFY(writeFile(folder, "x"));
    } else if (setup == QLatin1String("missing")) {
        folder = root.filePath("missing");
    } else if (setup == QLatin1String("empty")) {
        folder.clear();
    } else if (setup == QLatin1String("usr-bin")) {
        folder = QStringLiteral("/usr/bin");
    }

    const QStringList system = setup == QLatin1String("usr-bin") ? defaultSystemFolders() : QStringList{systemLike};
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!perUser.isEmpty());
    const QString path = savedFilePath(folder, system);
    QCOMPARE(path, beside ? folder + "/user.dat" : perUser + "/user.dat");
    // A trailing slash changes nothing.
    if (!folder.isEmpty())
        QCOMPARE(savedFilePath(folder + "/", system), path);
    // Nothing was written on the way.
    QVERIFY(!QFileInfo::exists(path));
}

void TestSavedFile::readBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("user.dat");
    QVERIFY(!readSavedFileBytes(path));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(!readSavedFileBytes(dir.filePath("folder")));

    const QString pipe = dir.filePath("pipe");
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(!readSavedFileBytes(pipe));

    const QByteArray bytes("Ann\r\n\0\xff\r\n", 8);
    QVERIFY(writeFile(path, bytes));
    QCOMPARE(readSavedFileBytes(path).value_or("(nothing)"), bytes);
}

void TestSavedFile::linkIsNeverRead_data()
{
    QTest::addColumn<QString>("target");   // relative to a folder beside the program's

    QTest::addRow("link to a saved record") << "elsewhere/user.dat";
    QTest::addRow("dangling link") << "elsewhere/missing";
    QTest::addRow("link to a FIFO") << "elsewhere/pipe";
}

void TestSavedFile::linkIsNeverRead()
{
    QFETCH(QString, target);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("program"));
    QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
    QVERIFY(writeFile(dir.filePath("elsewhere/user.dat"), crlfLines({"Ann", "Acme"})));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("elsewhere/pipe")).constData(), 0600), 0);
    const QString path = dir.filePath("program/user.dat");
    QVERIFY(QFile::link(dir.filePath(target), path));

    // A FIFO behind the link would also block the reader for good if it were opened.
    QVERIFY(!readSavedFileBytes(path));
}

void TestSavedFile::writeReplacesLinkItself_data()
{
    QTest::addColumn<QString>("target");   // relative to the temporary folder

    QTest::addRow("link to another file") << "elsewhere/bashrc";
    QTest::addRow("dangling link") << "elsewhere/new-file";
    QTest::addRow("link to a folder") << "elsewhere";
    QTest::addRow("link to itself") << "program/user.dat";
}

void TestSavedFile::writeReplacesLinkItself()
{
    QFETCH(QString, target);

    const Umask mask(022);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("program"));
    QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
    const QByteArray victim = "export PATH=$HOME/bin:$PATH\n";
    QVERIFY(writeFile(dir.filePath("elsewhere/bashrc"), victim));
    const QString path = dir.filePath("program/user.dat");
    QVERIFY(QFile::link(dir.filePath(target), path));

    QString error;
    QVERIFY2(writeSavedFileBytes(path, "new\r\n", &error), qPrintable(error));

    // The link itself is now a private, regular file with the record ...
    QVERIFY(isRegularFile(path));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(QDir(dir.filePath("program")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{"user.dat"});
    // ... and nothing outside the program's folder was touched or made.
    QCOMPARE(readFile(dir.filePath("elsewhere/bashrc")), victim);
    QCOMPARE(QDir(dir.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{"bashrc"});
}

void TestSavedFile::modes_data()
{
    QTest::addColumn<int>("previous");   // -1: no file yet
    QTest::addColumn<int>("expected");

    QTest::addRow("new file") << -1 << 0600;
    QTest::addRow("private file") << 0600 << 0600;
    QTest::addRow("group may read") << 0640 << 0640;
    QTest::addRow("everyone may read") << 0644 << 0644;
    // The read-only mark is cleared for the owner only.
    QTest::addRow("read-only") << 0444 << 0644;
    QTest::addRow("read-only, private") << 0400 << 0600;
    // Nobody but the owner may change personal data.
    QTest::addRow("everyone may write") << 0666 << 0644;
    QTest::addRow("group may write") << 0660 << 0640;
    QTest::addRow("executable") << 0755 << 0644;
    QTest::addRow("set-user-id") << 04755 << 0644;
}

void TestSavedFile::modes()
{
    QFETCH(int, previous);
    QFETCH(int, expected);

    const Umask mask(022);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("user.dat");
    if (previous >= 0) {
        QVERIFY(writeFile(path, "old\r\n"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(previous)), 0);
    }
    QString error;
    QVERIFY2(writeSavedFileBytes(path, "new\r\n", &error), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(expected, 8));
}

void TestSavedFile::writeCreatesMissingFolder()
{
    const Umask mask(022);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int tempMode = modeOf(dir.path());
    const QString path = dir.filePath("share/corvane/user.dat");
    QString error;
    QVERIFY(writeSavedFileBytes(path, "new\r\n", &error));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QVERIFY(error.isEmpty());
    // Every folder the save makes is private; the ones that were there keep their mode.
    QCOMPARE(QString::number(modeOf(dir.filePath("share")), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(modeOf(dir.filePath("share/corvane")), 8), QStringLiteral("700"));
    QCOMPARE(modeOf(dir.path()), tempMode);
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));
}

void TestSavedFile::failedWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");   // empty: any reason the platform gives

    QTest::addRow("parent is a file") << u"parent is a file"_s << QString();
    // The replace would put a plain file in place of a pipe.
    QTest::addRow("a pipe in its place") << u"pipe"_s << QString();
    QTest::addRow("the disk fills up") << u"full"_s << QString::fromLocal8Bit(std::strerror(EFBIG));
}

void TestSavedFile::failedWrite()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("user.dat");
    const QByteArray previous = crlfLines({"Ann", "Acme"});
    std::unique_ptr<ResourceLimit> limit;
    if (kind == u"parent is a file") {
        QVERIFY(writeFile(dir.filePath("program"), previous));
        path = dir.filePath("program/user.dat");
    } else if (kind == u"pipe") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(writeFile(path, previous));
        limit = std::make_unique<ResourceLimit>(RLIMIT_FSIZE, 64);
        QVERIFY(limit->active());
    }

    QString error;
    const bool written = writeSavedFileBytes(path, QByteArray(4096, 'x'), &error);
    limit.reset();

    QVERIFY(!written);
    QVERIFY2(!error.isEmpty(), "the failure carries the platform's reason");
    if (!reason.isEmpty())
        QCOMPARE(error, reason);
    // What was there is as it was, and nothing half-written is left beside it.
    if (kind == u"parent is a file")
        QCOMPARE(readFile(dir.filePath("program")), previous);
    else if (kind == u"pipe")
        QVERIFY(S_ISFIFO(statOf(path).st_mode));
    else
        QCOMPARE(readFile(path), previous);
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QCOMPARE(left, QStringList{kind == u"parent is a file" ? u"program"_s : u"user.dat"_s});
}

void TestSavedFile::heldFolderIsWritten_data()
{
    QTest::addColumn<bool>("portable");    // false: the per-user folder, not made yet at start
    QTest::addColumn<bool>("link");        // false: a new, empty folder takes the old one's place

    QTest::addRow("portable copy, link in its place") << true << true;
    QTest::addRow("portable copy, another folder in its place") << true << false;
    QTest::addRow("per-user folder to be made, link in its place") << false << true;
}

// Anyone who may write the parent folder can rename the folder judged at start and put a link to
// a folder of their choice in its place; the save must still go where start-up decided.
void TestSavedFile::heldFolderIsWritten()
{
    QFETCH(bool, portable);
    QFETCH(bool, link);

    const Umask mask(022);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString swapped = dir.filePath("swapped");     // the folder renamed away after start
    const QString moved = dir.filePath("moved");
    const QString other = dir.filePath("other");         // where the link leads
    QVERIFY(QDir().mkpath(swapped) && QDir().mkpath(other));
    // Records planted where either kind of save would land through the link.
    const QByteArray planted = crlfLines({"Mallory", "Evil Corp"});
    QVERIFY(QDir().mkpath(other + "/.qttest/share/tst_savedfile"));
    QVERIFY(writeFile(other + "/user.dat", planted));
    QVERIFY(writeFile(other + "/.qttest/share/tst_savedfile/user.dat", planted));

    std::unique_ptr<Environment> home;
    QString path;
    QString written;   // where the file is expected once the folder has moved
    if (portable) {
        QVERIFY(writeFile(swapped + "/user.dat", crlfLines({"Ann", "Acme"})));
        path = savedFilePath(swapped, {});
        QCOMPARE(path, swapped + "/user.dat");
        written = moved + "/user.dat";
    } else {
        home = std::make_unique<Environment>("HOME", swapped);
        path = savedFilePath(dir.filePath("no-program-here"), {});
        QCOMPARE(path, swapped + "/.qttest/share/tst_savedfile/user.dat");
        written = moved + "/.qttest/share/tst_savedfile/user.dat";
    }

    QCOMPARE(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(moved).constData()), 0);
    if (link)
        QVERIFY(QFile::link(other, swapped));
    else
        QVERIFY(QDir().mkpath(swapped));

    // Neither read nor written through the new name.
    QCOMPARE(readSavedFileBytes(path).value_or("(nothing)"), portable ? crlfLines({"Ann", "Acme"}) : "(nothing)");
    QString error;
    QVERIFY2(writeSavedFileBytes(path, "new\r\n", &error), qPrintable(error));
    QCOMPARE(readFile(written), QByteArray("new\r\n"));
    QCOMPARE(readFile(other + "/user.dat"), planted);
    QCOMPARE(readFile(other + "/.qttest/share/tst_savedfile/user.dat"), planted);
    QCOMPARE(entriesOf(other), QStringList({".qttest", "user.dat"}));
    QCOMPARE(entriesOf(other + "/.qttest/share/tst_savedfile"), QStringList{"user.dat"});
    if (!link)
        QCOMPARE(entriesOf(swapped), QStringList());
}

void TestSavedFile::readRightsOnlyFromOwnFile_data()
{
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("expected");

    QTest::addRow("own file everyone may read") << true << 0644 << 0644;
    QTest::addRow("another user's file everyone may read") << false << 0644 << 0600;
    QTest::addRow("another user's file the group may read") << false << 0640 << 0600;
}

// Another user's file in the user's folder says nothing about who may read the user's data.
void TestSavedFile::readRightsOnlyFromOwnFile()
{
    QFETCH(bool, ownFile);
    QFETCH(int, previous);
    QFETCH(int, expected);
    if (!ownFile && ::geteuid() != 0)
        QSKIP("a file that belongs to someone else can only be made by root");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("user.dat");
    QVERIFY(writeFile(path, "old\r\n"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(previous)), 0);
    if (!ownFile)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherGid), 0);

    QString error;
    QVERIFY2(writeSavedFileBytes(path, "new\r\n", &error), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QCOMPARE(statOf(path).st_uid, ::geteuid());
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(expected, 8));
}

void TestSavedFile::nothingMadeInOtherUsersFolder_data()
{
    QTest::addColumn<QString>("owned");    // the folder that belongs to another user
    QTest::addColumn<QString>("file");     // user.dat's path
    QTest::addColumn<bool>("theirFile");   // their user.dat lies there already

    // As root with that user's HOME finds it when ~/.local does not exist yet.
    QTest::addRow("folders to make below another user's home") << "home" << "home/.local/share/app/user.dat" << false;
    QTest::addRow("another user's folder, no file yet") << "data" << "data/user.dat" << false;
    QTest::addRow("another user's folder with their file") << "data" << "data/user.dat" << true;
}

void TestSavedFile::nothingMadeInOtherUsersFolder()
{
    QFETCH(QString, owned);
    QFETCH(QString, file);
    QFETCH(bool, theirFile);
    if (::geteuid() != 0)
        QSKIP("a folder that belongs to someone else can only be made by root");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(owned);
    QVERIFY(QDir().mkpath(folder));
    const QByteArray previous = crlfLines({"Ann", "Acme"});
    if (theirFile) {
        QVERIFY(writeFile(dir.filePath(file), previous));
        QCOMPARE(::chown(QFile::encodeName(dir.filePath(file)).constData(), kOtherUid, kOtherGid), 0);
    }
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUid, kOtherGid), 0);
    const QStringList before = entriesOf(folder);

    QString error;
    QVERIFY(!writeSavedFileBytes(dir.filePath(file), "new\r\n", &error));
    QCOMPARE(error, folder + " belongs to another user; nothing is saved there.");
    QCOMPARE(entriesOf(folder), before);
    if (theirFile)
        QCOMPARE(readFile(dir.filePath(file)), previous);
}

// A save killed during its flush leaves its temporary copy, a full copy of the personal data.
void TestSavedFile::leftoversRemoved()
{
    if (::geteuid() != 0)
        QSKIP("a file that belongs to someone else can only be made by root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("program")) && QDir().mkpath(dir.filePath("elsewhere")));
    const QString folder = dir.filePath("program");
    const QByteArray record = crlfLines({"Ann", "Acme"});
    const QString target = dir.filePath("elsewhere/notes");
    QVERIFY(writeFile(target, record));
    QVERIFY(writeFile(folder + "/user.dat", record));

    // A real save, killed by the file-size limit in the middle of writing its copy.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore = {0, 0};
        const rlimit small = {4096, 4096};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &small);
        writeSavedFileBytes(folder + "/user.dat", QByteArray(64 * 1024, 'x'), nullptr);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    const QStringList killed = QDir(folder).entryList({".user.dat.*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(killed.size(), 1);
    QCOMPARE(readFile(folder + "/user.dat"), record);

    // Named as the writer names them: '.' + name + '.' + 13 base-36 digits, or 10 to 12 without the
    // leading zeros, as earlier versions wrote them.
    const QStringList removed = QStringList{".user.dat.0000000000001", ".user.dat.3w5e11264sgsf",
                                            ".user.dat.3w5e11264sgs", ".user.dat.k2x9q0w7rm"} + killed;
    for (const QString &name : removed)
        QVERIFY(QFileInfo::exists(folder + "/" + name) || writeFile(folder + "/" + name, record));
    QVERIFY(writeFile(folder + "/.user.dat.0000000000042", record));   // another user's
    QCOMPARE(::chown(QFile::encodeName(folder + "/.user.dat.0000000000042").constData(), kOtherUid, kOtherGid), 0);
    QVERIFY(QFile::link(target, folder + "/.user.dat.0000000000043"));
    QVERIFY(QDir().mkpath(folder + "/.user.dat.0000000000044"));
    QVERIFY(writeFile(folder + "/.user.dat.bak", record));   // not a name the writer makes
    QVERIFY(writeFile(folder + "/.user.dat.ABCDEFGHIJKLM", record));
    QVERIFY(writeFile(folder + "/.user.dat.00000000000001", record));   // 14 digits
    QVERIFY(writeFile(folder + "/.user.dat.k2x9q0w7r", record));        // 9
    QVERIFY(writeFile(folder + "/.other.dat.0000000000001", record));
    QStringList kept = {".other.dat.0000000000001", ".user.dat.0000000000042", ".user.dat.0000000000043",
                              ".user.dat.0000000000044", ".user.dat.00000000000001", ".user.dat.ABCDEFGHIJKLM", ".user.dat.k2x9q0w7r",
                              ".user.dat.bak", "user.dat"};
    kept.sort();
    QStringList all = kept + removed;
    all.sort();

    QString error;
    {
        // While another save of the folder runs, its copy is no leftover: nothing goes.
        const int running = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(running >= 0);
        const auto close = qScopeGuard([running] { ::close(running); });
        QCOMPARE(::flock(running, LOCK_EX), 0);
        QVERIFY2(writeSavedFileBytes(folder + "/user.dat", "during\r\n", &error), qPrintable(error));
        QCOMPARE(readFile(folder + "/user.dat"), QByteArray("during\r\n"));
        QCOMPARE(entriesOf(folder), all);
    }

    QVERIFY2(writeSavedFileBytes(folder + "/user.dat", "new\r\n", &error), qPrintable(error));
    QCOMPARE(entriesOf(folder), kept);
    QCOMPARE(readFile(folder + "/user.dat"), QByteArray("new\r\n"));
    QCOMPARE(readFile(target), record);
    QCOMPARE(readFile(folder + "/.user.dat.0000000000042"), record);
}

void TestSavedFile::perUserFolderFromEnvironment_data()
{
    QTest::addColumn<QString>("home");       // "own", "unset", "empty", "relative", "other user's"
    QTest::addColumn<QString>("dataHome");   // "unset", "relative", "own", "other user's"
    QTest::addColumn<QString>("expected");   // "home", "data home", "password database"

    QTest::addRow("HOME") << "own" << "unset" << "home";
    QTest::addRow("XDG_DATA_HOME") << "own" << "own" << "data home";
    QTest::addRow("relative XDG_DATA_HOME ignored") << "own" << "relative" << "home";
    QTest::addRow("XDG_DATA_HOME of the working folder ignored") << "own" << "dot" << "home";
    QTest::addRow("HOME unset") << "unset" << "unset" << "password database";
    QTest::addRow("HOME empty") << "empty" << "unset" << "password database";
    QTest::addRow("relative HOME") << "relative" << "unset" << "password database";
    // A root run with another user's environment, as `sudo -E` leaves it.
    QTest::addRow("another user's HOME") << "other user's" << "unset" << "password database";
    QTest::addRow("another user's HOME, data folder there") << "other user's, made" << "unset" << "password database";
    QTest::addRow("another user's XDG_DATA_HOME") << "own" << "other user's" << "password database";
}

void TestSavedFile::perUserFolderFromEnvironment()
{
    QFETCH(QString, home);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    if ((home.startsWith("other") || dataHome.startsWith("other")) && ::geteuid() != 0)
        QSKIP("a folder that belongs to someone else can only be made by root");

    // Outside Qt's test mode: the real rules, with no file written.
    QStandardPaths::setTestModeEnabled(false);
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ownHome = dir.filePath("own");
    const QString otherHome = dir.filePath("alice");
    QVERIFY(QDir().mkpath(ownHome) && QDir().mkpath(dir.filePath("work")));
    QVERIFY(QDir().mkpath(otherHome + (home.endsWith("made") ? "/.local/share/tst_savedfile" : "")));
    QCOMPARE(::chown(QFile::encodeName(otherHome).constData(), kOtherUid, kOtherGid), 0);
    if (home.endsWith("made")) {
        for (const char *below : {"/.local", "/.local/share", "/.local/share/tst_savedfile"})
            QCOMPARE(::chown(QFile::encodeName(otherHome + below).constData(), kOtherUid, kOtherGid), 0);
    }
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath("work")));
    const auto back = qScopeGuard([&working] { QDir::setCurrent(working); });

    std::optional<QString> homeValue;
    if (home == "own")
        homeValue = ownHome;
    else if (home == "empty")
        homeValue = QString();
    else if (home == "relative")
        homeValue = QStringLiteral("own");
    else if (home.startsWith("other"))
        homeValue = otherHome;
    std::optional<QString> dataValue;
    if (dataHome == "relative")
        dataValue = QStringLiteral("data");
    else if (dataHome == "dot")
        dataValue = QStringLiteral(".");
    else if (dataHome == "own")
        dataValue = dir.filePath("data");
    else if (dataHome == "other user's")
        dataValue = otherHome + "/data";
    const Environment homeVariable("HOME", homeValue);
    const Environment dataVariable("XDG_DATA_HOME", dataValue);

    QString folder;
    if (expected == "home")
        folder = ownHome + "/.local/share";
    else if (expected == "data home")
        folder = dir.filePath("data");
    else
        folder = QDir::cleanPath(passwordDatabaseHome() + "/.local/share");
    QCOMPARE(savedFilePath(dir.filePath("no-program-here"), {}), folder + "/tst_savedfile/user.dat");
    // Nothing was made on the way, in the working folder least of all.
    QCOMPARE(entriesOf(dir.filePath("work")), QStringList());
    QCOMPARE(entriesOf(ownHome), QStringList());
}

QTEST_GUILESS_MAIN(TestSavedFile)
#include "tst_savedfile.moc"
