// user.dat as it may be found, and places where it cannot be written: start-up never fails and
// keeps every box within its limit, what it shows survives a save, and a failed save says why,
// keeps the window open and leaves whatever was there before untouched.
#include "faultsupport.h"
#include "rootcases.h"
#include "uifixture.h"

#include "core/identity.h"
#include "core/savedlocation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <grp.h>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kSaveFailure = QStringLiteral("An error occurred while saving the Registration information.\r");

QList<QByteArray> nextraRecord()
{
    return {"Ann Lee", "Acme", "1 Main St", " ", "Springfield", "IL", "62701", "USA", "ann@example.com", "555-0100",
            "", "3.00", "12345", "Dealer", "3", "1", "1", "2", "line one\nline two", "3.00", "Nextra-30"};
}

// A normal user that is neither root nor whoever runs the tests.
constexpr uid_t kUser = 54321;
constexpr gid_t kUserGroup = 54321;

// Runs the rest of a scope as another user, the way that user runs the program: the real and the
// effective ids change together. Root stays in the saved ids, so the test gets its rights back.
class AsOtherUser
{
public:
    AsOtherUser(uid_t uid, gid_t gid)
    {
        m_groupCount = ::getgroups(int(std::size(m_groups)), m_groups);
        m_active = m_groupCount >= 0 && ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, 0) == 0
                   && ::setresuid(uid, uid, 0) == 0;
    }
    ~AsOtherUser()
    {
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0
            || ::setgroups(size_t(qMax(m_groupCount, 0)), m_groups) != 0)
            qFatal("could not become root again");
    }
    AsOtherUser(const AsOtherUser &) = delete;
    AsOtherUser &operator=(const AsOtherUser &) = delete;
    bool active() const { return m_active; }

private:
    gid_t m_groups[256] = {};
    int m_groupCount = -1;
    bool m_active = false;
};

struct stat statOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

QString modeText(const QString &path)
{
    return QString::number(statOf(path).st_mode & 07777, 8);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

#ifdef CORVANE_ROOT_CASES
// The home the password database gives whoever runs the tests.
QString passwordDatabaseHome()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? QDir::cleanPath(QFile::decodeName(entry->pw_dir)) : QString();
}

// The per-user folder's names below the data folder, as the program adds them.
QString applicationFolders()
{
    QString names;
    for (const QString &name : {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
        if (!name.isEmpty())
            names += QLatin1Char('/') + name;
    }
    return names;
}
#endif

} // namespace

class TestFileFaults : public QObject
{
    Q_OBJECT

public:
    static void initMain() { endUnlessRootCasesCanRun(); }

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    void cleanup() { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }
    void notBesideAnInstalledCopy_data();
    void notBesideAnInstalledCopy();
#ifndef CORVANE_ROOT_CASES
    void foundFile_data();
    void foundFile();
    void failedSave_data();
    void failedSave();
    void linkInPlaceOfSavedFile_data();
    void linkInPlaceOfSavedFile();
    void folderSwappedAfterStart_data();
    void folderSwappedAfterStart();
#else
    void fileLeftByRootInOwnFolder_data();
    void fileLeftByRootInOwnFolder();
    void rootRunWithOtherUsersHome_data();
    void rootRunWithOtherUsersHome();
    void interruptedSaveCleanedUp();
    void saveRefusedInFolderLeftByRoot();
#endif
};

void TestFileFaults::notBesideAnInstalledCopy_data()
{
    QTest::addColumn<QString>("copy");

    CORVANE_ROW(false, "root run of a copy in a system-like folder") << "system";
    CORVANE_ROW(false, "installed into a user-owned prefix") << "installed";
    // A folder that belongs to someone else can only be made by root.
    CORVANE_ROW(true, "folder of someone else") << "foreign";
    CORVANE_ROW(false, "folder the group may write") << "group";
    CORVANE_ROW(false, "the real /usr/bin") << "usr-bin";
}

void TestFileFaults::notBesideAnInstalledCopy()
{
    QFETCH(QString, copy);

    WindowFixture f;
    QString program = f.folder.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    if (copy == QLatin1String("system")) {
        const QString system = f.folder.filePath(QStringLiteral("usr"));
        program = system + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(program));
        f.options.systemFolders = {system};
    } else if (copy == QLatin1String("installed")) {
        program = f.folder.filePath(QStringLiteral("prefix/bin"));
        const QString marker = QDir::cleanPath(program + QLatin1Char('/') + installMarkerPath());
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(QFileInfo(marker).path()));
        QFile file(marker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (copy == QLatin1String("foreign")) {
        QCOMPARE(::chown(QFile::encodeName(program).constData(), kUser, kUserGroup), 0);
    } else if (copy == QLatin1String("group")) {
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0775), 0);
    } else {
        program = QStringLiteral("/usr/bin");
    }
    f.options.programFolder = program;

    const QString home = f.folder.filePath(QStringLiteral("home"));
    const Environment dataHome("XDG_DATA_HOME", home + QStringLiteral("/data"));
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/user.dat");
    QVERIFY(expected.startsWith(home + QLatin1Char('/')));

    RegisterProbe &w = f.open();
    // Checked before anything is saved, so that a wrong choice writes nothing into /usr/bin.
    QCOMPARE(w.userDataPath(), expected);
    w.txtRegInfo[0]->setText(QStringLiteral("Ann Lee"));
    w.cmdRegister[2]->click();
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    QCOMPARE(f.ended->size(), 1);
    QVERIFY(contents(expected).startsWith("Ann Lee\r\n"));
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("/user.dat")));

    // Private from the first save: the file and every folder made for it.
    QCOMPARE(modeText(expected), QStringLiteral("600"));
    for (QString folder = QFileInfo(expected).path(); folder.startsWith(home); folder = QFileInfo(folder).path())
        QCOMPARE(modeText(folder), QStringLiteral("700"));
}

#ifndef CORVANE_ROOT_CASES
void TestFileFaults::foundFile_data()
{
    QTest::addColumn<QString>("kind");       // "bytes", "holes" (a sparse file), "fifo", "folder"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fullName");   // null: not checked
    QTest::addColumn<QString>("product");

    const QString none;
    QRandomGenerator random(20260305);
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
    QTest::addRow("binary garbage") << "bytes" << garbage << none << none;

    QByteArray tenMegabytes = crlfLines(nextraRecord());
    while (tenMegabytes.size() < 10 * 1000 * 1000)
        tenMegabytes += garbage;
    QTest::addRow("10 MB, a record first") << "bytes" << tenMegabytes << "Ann Lee" << "Nextra-30";
    QTest::addRow("10 MB, one line") << "bytes" << QByteArray(10 * 1000 * 1000, 'a') << QString(255, u'a')
                                     << "Software";

    QList<QByteArray> withNul = nextraRecord();
    withNul[0] = QByteArray("Ann\0Lee", 7);
    withNul[18] = QByteArray("\0\0\0", 3);
    QTest::addRow("NUL bytes") << "bytes" << crlfLines(withNul) << QStringLiteral("Ann") + QChar(0) + QStringLiteral("Lee")
                               << "Nextra-30";

    QTest::addRow("lines of 100 000 characters")
        << "bytes" << crlfLines(QList<QByteArray>(21, QByteArray(100000, 'N'))) << QString(255, u'N') << "Nextra-30";
    // A four-byte character straddling the limit is dropped whole, not cut in half.
    QList<QByteArray> straddling = nextraRecord();
    straddling[0] = QByteArray(254, 'a') + "\xF0\x9F\x98\x80" + QByteArray(99745, 'b');
    QTest::addRow("a character across the limit") << "bytes" << crlfLines(straddling) << QString(254, u'a') << "Nextra-30";

    QTest::addRow("fewer than 21 lines") << "bytes" << QByteArray("Ann Lee\r\nAcme\r\n1 Main") << "Ann Lee"
                                         << "Software";
    // Without a CR anywhere the lines end at LF, so this record has no line break inside a value.
    QList<QByteArray> lfOnly = nextraRecord();
    lfOnly[18] = "one line";
    QTest::addRow("LF-only line ends") << "bytes" << crlfLines(lfOnly, "\n") << "Ann Lee" << "Nextra-30";
    QList<QByteArray> latin = nextraRecord();
    latin[0] = "Jos\xe9 M\xfcller \xa9";
    QTest::addRow("Windows-1252 bytes") << "bytes" << crlfLines(latin) << QStringLiteral("Jos\u00e9 M\u00fcller \u00a9")
                                        << "Nextra-30";
    QTest::addRow("empty") << "bytes" << QByteArray() << "" << "Software";
    QTest::addRow("3 GiB, mostly holes") << "holes" << QByteArray() << QString(255, QChar(0)) << "Software";
    QTest::addRow("a FIFO") << "fifo" << QByteArray() << "" << "Software";
    QTest::addRow("a folder") << "folder" << QByteArray() << "" << "Software";
}

void TestFileFaults::foundFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fullName);
    QFETCH(QString, product);

    WindowFixture f;
    const QByteArray path = QFile::encodeName(f.savedPath());
    if (kind == QLatin1String("bytes")) {
        f.writeSaved(bytes);
    } else if (kind == QLatin1String("holes")) {
        f.writeSaved(QByteArray());
        QVERIFY(::truncate(path.constData(), 3LL << 30) == 0);
        struct stat info {};
        QVERIFY(::stat(path.constData(), &info) == 0);
        if (info.st_blocks > 1024)
            QSKIP("this file system does not keep holes");
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    } else {
        QVERIFY(QDir(f.folder.path()).mkdir(QStringLiteral("user.dat")));
    }

    const qint64 residentBefore = residentKiB();
    const qint64 readBefore = bytesReadSoFar();
    QVERIFY(readBefore >= 0);
    RegisterProbe &w = f.open();
    const qint64 readMiB = (bytesReadSoFar() - readBefore) >> 20;
    const qint64 grownKiB = residentKiB() - residentBefore;
    // Neither kept nor read: going through a 3 GB file costs seconds even when nothing is kept.
    QVERIFY2(readMiB < 64, qPrintable(QStringLiteral("start-up read %1 MiB").arg(readMiB)));
    QVERIFY2(grownKiB < 50 * 1024, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(grownKiB)));
    QVERIFY(f.doubles.dialogs.events.isEmpty());
    checkSane(w);
    if (QTest::currentTestFailed())
        return;
    if (!fullName.isNull())
        QCOMPARE(w.txtRegInfo[0]->text(), fullName);
    if (!product.isNull())
        QCOMPARE(w.SWName(), product);
    if (kind != QLatin1String("bytes") && kind != QLatin1String("holes")) {
        QCOMPARE(w.txtRegInfo[7]->text(), QStringLiteral("USA"));
        return;
    }

    // What the window shows is what the next start shows: Later saves it, a start reads it back.
    const Shown before = shown(w);
    w.cmdRegister[2]->click();
    QCOMPARE(f.ended->size(), 1);
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    f.doubles.dialogs.clear();
    RegisterProbe &again = f.open();
    QVERIFY(f.doubles.dialogs.events.isEmpty());
    const Shown after = shown(again);
    QCOMPARE(after.boxes, before.boxes);
    QCOMPARE(after.app, before.app);
    QCOMPARE(after.lists, before.lists);
    QCOMPARE(after.product, before.product);
}

void TestFileFaults::failedSave_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("previousFile");  // a saved record lies there before the save
    QTest::addColumn<int>("button");         // 1 Print, 2 Later

    QTest::addRow("folder cannot be written") << "folder under a file" << false << 2;
    QTest::addRow("user.dat is a folder") << "folder" << false << 2;
    QTest::addRow("no file descriptor for the replacement") << "descriptors" << true << 2;
    QTest::addRow("disk full") << "file size" << true << 2;
    QTest::addRow("user.dat is a FIFO") << "fifo" << false << 2;
    // After a print the save failure is still a save failure: the page is out, the window stays.
    QTest::addRow("disk full after a print") << "file size" << true << 1;
    QTest::addRow("folder cannot be written after a print") << "folder under a file" << false << 1;
}

void TestFileFaults::failedSave()
{
    QFETCH(QString, fault);
    QFETCH(bool, previousFile);
    QFETCH(int, button);
    const int laterBoxes = button == 2 ? 1 : 0;

    WindowFixture f;
    const QString blocker = f.folder.filePath(QStringLiteral("not-a-folder"));
    const QByteArray previous = crlfLines(nextraRecord());
    if (previousFile)
        f.writeSaved(previous);
    if (fault == QLatin1String("folder under a file")) {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("in the way");
        f.options.programFolder = blocker;
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir(f.folder.path()).mkpath(QStringLiteral("user.dat/inside")));
    } else if (fault == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(f.savedPath()).constData(), 0600) == 0);
    }

    // The per-user fallback lies under the same file, so it fails too.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/data")));
    RegisterProbe &w = f.open();
    qputenv("XDG_DATA_HOME", dataHome);
    const QString target = w.userDataPath();
    QCOMPARE(target.startsWith(blocker), fault == QLatin1String("folder under a file"));
    const QStringList entriesBefore = QDir(f.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    if (button == 1)
        f.fillValid();
    w.txtRegInfo[0]->setText(QString(255, u'x'));

    {
        std::unique_ptr<ResourceLimit> limit;
        if (fault == QLatin1String("descriptors"))
            limit = std::make_unique<ResourceLimit>(RLIMIT_NOFILE, 3);
        else if (fault == QLatin1String("file size"))
            limit = std::make_unique<ResourceLimit>(RLIMIT_FSIZE, 300);
        QVERIFY(!limit || limit->active());
        w.cmdRegister[button]->click();
    }

    const QList<RecordingDialogs::Event> boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), laterBoxes + 1);
    if (button == 1)
        QCOMPARE(f.doubles.printer.lines.size(), 34);
    QVERIFY2(boxes.last().text.startsWith(kSaveFailure), qPrintable(boxes.last().text));
    const QString reason = boxes.last().text.mid(kSaveFailure.size());
    QVERIFY2(!reason.trimmed().isEmpty() && !reason.contains(u'\r'), qPrintable(reason));
    if (fault == QLatin1String("fifo"))
        QCOMPARE(reason, target + QStringLiteral(" is not a regular file."));
    QCOMPARE(boxes.last().title, w.Title());
    QCOMPARE(boxes.last().icon, Dialogs::Icon::Information);
    QCOMPARE(f.doubles.dialogs.trace().size(), 2 * (laterBoxes + 1));
    QCOMPARE(f.doubles.dialogs.trace().at(2 * laterBoxes), QStringLiteral("beep"));
    QVERIFY(w.window.isVisible());
    QCOMPARE(f.ended->size(), 0);

    // Whatever was there is as it was, and no half-written replacement lies beside it.
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), entriesBefore);
    const QFileInfo info(f.savedPath());
    if (previousFile)
        QCOMPARE(f.readSaved(), previous);
    else if (fault == QLatin1String("folder"))
        QVERIFY(info.isDir() && QFileInfo::exists(f.savedPath() + QStringLiteral("/inside")));
    else if (fault == QLatin1String("fifo"))
        QVERIFY(!info.isFile() && !info.isDir() && info.exists());
    else
        QCOMPARE(QFileInfo(blocker).size(), qint64(10));

    // Once the cause is gone the user tries again, and it works.
    f.doubles.dialogs.clear();
    if (fault == QLatin1String("folder under a file"))
        QVERIFY(QFile::remove(blocker));
    else if (fault == QLatin1String("folder"))
        QVERIFY(QDir(f.savedPath()).removeRecursively());
    else if (fault == QLatin1String("fifo"))
        QVERIFY(QFile::remove(f.savedPath()));
    w.cmdRegister[button]->click();
    QCOMPARE(f.doubles.dialogs.boxes().size(), laterBoxes);
    QCOMPARE(f.ended->size(), 1);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().startsWith(QByteArray(255, 'x') + "\r\n"));
}

void TestFileFaults::linkInPlaceOfSavedFile_data()
{
    QTest::addColumn<bool>("dangling");

    QTest::addRow("link to another file of the user") << false;
    QTest::addRow("dangling link") << true;
}

void TestFileFaults::linkInPlaceOfSavedFile()
{
    QFETCH(bool, dangling);

    WindowFixture f;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // What the link points to reads as a record, so a reader that follows it fills the form.
    const QString victim = elsewhere.filePath(QStringLiteral("bashrc"));
    const QByteArray victimBytes = crlfLines(nextraRecord());
    if (!dangling) {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(victimBytes) == victimBytes.size());
    }
    QVERIFY(QFile::link(victim, f.savedPath()));

    RegisterProbe &w = f.open();
    QCOMPARE(w.userDataPath(), f.savedPath());
    QCOMPARE(w.txtRegInfo[0]->text(), QString());
    QCOMPARE(w.SWName(), QStringLiteral("Software"));

    w.txtRegInfo[0]->setText(QStringLiteral("Eve"));
    w.cmdRegister[2]->click();
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    QCOMPARE(f.ended->size(), 1);

    // The link itself became a private user.dat; what it pointed to is as it was.
    QVERIFY(S_ISREG(statOf(f.savedPath()).st_mode));
    QVERIFY(f.readSaved().startsWith("Eve\r\n"));
    QCOMPARE(modeText(f.savedPath()), QStringLiteral("600"));
    const QStringList left = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, dangling ? QStringList() : QStringList{QStringLiteral("bashrc")});
    if (!dangling)
        QCOMPARE(contents(victim), victimBytes);
}

void TestFileFaults::folderSwappedAfterStart_data()
{
    QTest::addColumn<QString>("swap");   // what happens to the folder once the window is open

    QTest::addRow("renamed, a link to another folder in its place") << "link";
    QTest::addRow("renamed, another folder in its place") << "folder";
    QTest::addRow("removed, a link to another folder in its place") << "removed";
}

// Whoever may write the parent folder can rename a portable copy's folder while the window is open
// and put a link to a folder of their choice in its place: the save still goes where start-up decided,
// and when that folder is gone, the save fails and the window stays open.
void TestFileFaults::folderSwappedAfterStart()
{
    QFETCH(QString, swap);

    WindowFixture f;
    const QString program = f.folder.filePath(QStringLiteral("program"));
    const QString moved = f.folder.filePath(QStringLiteral("moved"));
    QVERIFY(QDir().mkpath(program));
    QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0700), 0);
    f.options.programFolder = program;
    const QByteArray previous = crlfLines(nextraRecord());
    QVERIFY(writeFile(program + QStringLiteral("/user.dat"), previous));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QByteArray planted = "export PATH=$HOME/bin:$PATH\n";
    QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("user.dat")), planted));

    RegisterProbe &w = f.open();
    QCOMPARE(w.userDataPath(), program + QStringLiteral("/user.dat"));
    QCOMPARE(w.txtRegInfo[0]->text(), QStringLiteral("Ann Lee"));
    if (swap == QLatin1String("removed"))
        QVERIFY(QDir(program).removeRecursively());
    else
        QCOMPARE(::rename(QFile::encodeName(program).constData(), QFile::encodeName(moved).constData()), 0);
    if (swap == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(program));
    else
        QVERIFY(QFile::link(elsewhere.path(), program));

    w.txtRegInfo[0]->setText(QStringLiteral("Bob Roe"));
    w.cmdRegister[2]->click();
    QCOMPARE(entriesOf(elsewhere.path()), QStringList{QStringLiteral("user.dat")});
    QCOMPARE(contents(elsewhere.filePath(QStringLiteral("user.dat"))), planted);
    if (swap == QLatin1String("removed")) {
        const QList<RecordingDialogs::Event> boxes = f.doubles.dialogs.boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last().text, kSaveFailure + program + QStringLiteral(" was removed after the program started; nothing is saved."));
        QVERIFY(w.window.isVisible());
        QCOMPARE(f.ended->size(), 0);
        return;
    }
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    QCOMPARE(f.ended->size(), 1);
    QVERIFY(contents(moved + QStringLiteral("/user.dat")).startsWith("Bob Roe\r\n"));
    if (swap == QLatin1String("folder"))
        QCOMPARE(entriesOf(program), QStringList());
}
#else
void TestFileFaults::fileLeftByRootInOwnFolder_data()
{
    QTest::addColumn<int>("button");

    QTest::addRow("Print Faxable Form") << 1;
    QTest::addRow("Register Later") << 2;
}

void TestFileFaults::fileLeftByRootInOwnFolder()
{
    QFETCH(int, button);

    // As a `sudo` run leaves it: root's user.dat, 0644, in a folder that belongs to the user.
    WindowFixture f;
    f.writeSaved(crlfLines(nextraRecord()));
    QCOMPARE(::chmod(QFile::encodeName(f.savedPath()).constData(), 0644), 0);
    QCOMPARE(::chown(QFile::encodeName(f.folder.path()).constData(), kUser, kUserGroup), 0);

    const AsOtherUser user(kUser, kUserGroup);
    QVERIFY(user.active());
    RegisterProbe &w = f.open();
    QCOMPARE(w.userDataPath(), f.savedPath());
    QCOMPARE(w.txtRegInfo[0]->text(), QStringLiteral("Ann Lee"));
    f.fillValid();
    w.txtRegInfo[0]->setText(QStringLiteral("Bob Roe"));
    w.cmdRegister[button]->click();

    QStringList expected;
    if (button == 2)
        expected << QStringLiteral("beep")
                 << QStringLiteral("box:Please use the 'Register' shortcut in the 'Nextra-30' folder to register your software.");
    QCOMPARE(f.doubles.dialogs.trace().join(u'|'), expected.join(u'|'));
    if (button == 1)
        QCOMPARE(f.doubles.printer.lines.size(), 34);
    QCOMPARE(f.ended->size(), 1);

    // Replaced whole, now the user's, and private: root's read rights were never the user's choice.
    const struct stat saved = statOf(f.savedPath());
    QCOMPARE(saved.st_uid, kUser);
    QCOMPARE(modeText(f.savedPath()), QStringLiteral("600"));
    QVERIFY(f.readSaved().startsWith("Bob Roe\r\n"));
}

void TestFileFaults::rootRunWithOtherUsersHome_data()
{
    QTest::addColumn<QString>("setup");

    QTest::addRow("~/.local not made yet") << "nothing";
    QTest::addRow("their user.dat there") << "their folder";
    // Links they planted, to a folder of root's and to a folder shared like /tmp: whatever the link
    // leads to, the link is theirs, and root's data does not go where they point it.
    QTest::addRow("their ~/.local/share a link to root's folder") << "share linked";
    QTest::addRow("their XDG_DATA_HOME a link to a shared folder") << "data home linked";
}

// Root runs the installed program with another user's environment, as `sudo -E` does: root's own
// home from the password database is used, and nothing is made or changed in that user's home or
// wherever their links lead.
void TestFileFaults::rootRunWithOtherUsersHome()
{
    QFETCH(QString, setup);
    const QString rootHome = passwordDatabaseHome();
    QVERIFY(!rootHome.isEmpty());

    WindowFixture f;
    f.options.programFolder = QStringLiteral("/usr/bin");
    const QString theirHome = f.folder.filePath(QStringLiteral("alice"));
    const QString theirData = theirHome + QStringLiteral("/.local/share") + applicationFolders();
    const QString rootsFolder = f.folder.filePath(QStringLiteral("root's"));
    const QString shared = f.folder.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(setup == QLatin1String("their folder")   ? theirData
                          : setup == QLatin1String("share linked") ? theirHome + QStringLiteral("/.local")
                                                                   : theirHome));
    QVERIFY(QDir().mkpath(rootsFolder) && QDir().mkpath(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray theirRecord = crlfLines(nextraRecord());
    if (setup == QLatin1String("their folder"))
        QVERIFY(writeFile(theirData + QStringLiteral("/user.dat"), theirRecord));
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(kUser).arg(kUserGroup), theirHome});
    QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
    const QString link = setup == QLatin1String("share linked")       ? theirHome + QStringLiteral("/.local/share")
                         : setup == QLatin1String("data home linked") ? theirHome + QStringLiteral("/data")
                                                                      : QString();
    if (!link.isEmpty()) {
        QVERIFY(QFile::link(setup == QLatin1String("share linked") ? rootsFolder : shared, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), kUser, kUserGroup), 0);
    }
    const QStringList theirEntries = entriesOf(theirHome);

    // Root's real home stays untouched: the save lands in a private, empty folder mounted over it.
    const PrivateMount privateHome(rootHome);
    if (!privateHome.active())
        QSKIP("no private mount table here");
    const Environment home("HOME", theirHome);
    const Environment dataHome("XDG_DATA_HOME", setup == QLatin1String("data home linked")
                                                    ? std::optional<QString>(theirHome + QStringLiteral("/data"))
                                                    : std::nullopt);
    const QString expected = rootHome + QStringLiteral("/.local/share") + applicationFolders() + QStringLiteral("/user.dat");

    RegisterProbe &w = f.open();
    QCOMPARE(w.userDataPath(), expected);
    QCOMPARE(w.txtRegInfo[0]->text(), QString());
    w.txtRegInfo[0]->setText(QStringLiteral("Root Run"));
    w.cmdRegister[2]->click();
    QCOMPARE(f.doubles.dialogs.boxes().size(), 1);
    QCOMPARE(f.ended->size(), 1);
    QVERIFY(contents(expected).startsWith("Root Run\r\n"));

    QCOMPARE(entriesOf(theirHome), theirEntries);
    QCOMPARE(statOf(theirHome).st_uid, kUser);
    QCOMPARE(entriesOf(rootsFolder), QStringList());
    QCOMPARE(entriesOf(shared), QStringList());
    if (setup == QLatin1String("nothing"))
        QCOMPARE(theirEntries, QStringList());
    if (setup == QLatin1String("their folder")) {
        QCOMPARE(contents(theirData + QStringLiteral("/user.dat")), theirRecord);
        QCOMPARE(entriesOf(theirData), QStringList{QStringLiteral("user.dat")});
    }
}

// A save killed during its flush left its temporary copy, a full copy of the personal data; the
// next save removes it, and only it.
void TestFileFaults::interruptedSaveCleanedUp()
{
    WindowFixture f;
    const QByteArray record = crlfLines(nextraRecord());
    f.writeSaved(record);
    const QString leftover = f.folder.filePath(QStringLiteral(".user.dat.0k2v9x7q1mzta"));
    const QString theirs = f.folder.filePath(QStringLiteral(".user.dat.00000000000zz"));
    const QString link = f.folder.filePath(QStringLiteral(".user.dat.0000000000001"));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("notes"));
    QVERIFY(writeFile(leftover, record) && writeFile(theirs, record) && writeFile(target, record));
    QCOMPARE(::chown(QFile::encodeName(theirs).constData(), kUser, kUserGroup), 0);
    QVERIFY(QFile::link(target, link));

    RegisterProbe &w = f.open();
    w.txtRegInfo[0]->setText(QStringLiteral("Bob Roe"));
    w.cmdRegister[2]->click();
    QCOMPARE(f.ended->size(), 1);
    QVERIFY(f.readSaved().startsWith("Bob Roe\r\n"));
    QCOMPARE(entriesOf(f.folder.path()), QStringList({QStringLiteral(".user.dat.0000000000001"),
                                                      QStringLiteral(".user.dat.00000000000zz"), QStringLiteral("user.dat")}));
    QCOMPARE(contents(target), record);
    QCOMPARE(contents(theirs), record);
}

// What an earlier root run left in a user's home: ~/.local made by root, 0700. The user's save
// cannot go there and must not try to make anything inside it; it says whose folder is in the way,
// and the window stays open.
void TestFileFaults::saveRefusedInFolderLeftByRoot()
{
    WindowFixture f;
    f.options.programFolder = QStringLiteral("/usr/bin");
    const QString home = f.folder.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.local")));
    QCOMPARE(::chmod(QFile::encodeName(home + QStringLiteral("/.local")).constData(), 0700), 0);
    for (const QString &folder : {f.folder.path(), home})
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kUser, kUserGroup), 0);
    const Environment homeVariable("HOME", home);
    const Environment dataHome("XDG_DATA_HOME", std::nullopt);

    const AsOtherUser user(kUser, kUserGroup);
    QVERIFY(user.active());
    RegisterProbe &w = f.open();
    QCOMPARE(w.userDataPath(), home + QStringLiteral("/.local/share") + applicationFolders() + QStringLiteral("/user.dat"));
    w.txtRegInfo[0]->setText(QStringLiteral("Ann Lee"));
    w.cmdRegister[2]->click();

    const QList<RecordingDialogs::Event> boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.last().text, kSaveFailure + home + QStringLiteral("/.local belongs to another user; nothing is saved there."));
    QVERIFY(w.window.isVisible());
    QCOMPARE(f.ended->size(), 0);
    QCOMPARE(entriesOf(home), QStringList{QStringLiteral(".local")});
}
#endif

QTEST_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
