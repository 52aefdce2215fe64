// Where user.dat lives and how it is read and written there: the folder found at start and held,
// links never followed, private modes, atomic saves that neither fail nor undo each other when
// several run at once, and the leftovers of interrupted saves.
#include "core/savedstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "rootcases.h"
#include "testfiles.h"

#include <functional>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace Qt::StringLiterals;

namespace {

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

#ifndef CORVANE_ROOT_CASES
bool isRegularFile(const QString &path)
{
    return S_ISREG(statOf(path).st_mode);
}

// The writer's temporary copies of user.dat in `folder`.
QStringList temporaryCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".user.dat.*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

using SystemCall = __ptrace_syscall_info;

// The save is about to wait for a lock (a blocking flock).
bool waitsForLock(const SystemCall &call)
{
    return call.entry.nr == SYS_flock && (call.entry.args[1] & LOCK_EX) && !(call.entry.args[1] & LOCK_NB);
}

// The save is about to rename its temporary copy over user.dat.
bool renames(const SystemCall &call)
{
#ifdef SYS_renameat
    if (call.entry.nr == SYS_renameat)
        return true;
#endif
#ifdef SYS_rename
    if (call.entry.nr == SYS_rename)
        return true;
#endif
    return call.entry.nr == SYS_renameat2;
}

// A save in a process of its own, another instance of the program, which this test traces: it stops
// on entering the system calls the test picks, so saves interleave exactly as a busy machine may
// interleave them, with no timing involved.
class TracedSave
{
public:
    TracedSave(const QString &path, const QByteArray &bytes)
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Another instance shares no open file, and so no lock, with the test or the others.
            const int errors = 3;
            if (::dup2(pipe[1], errors) != errors || ::close_range(errors + 1, ~0U, 0) != 0
                || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(3);
            ::raise(SIGSTOP);
            QString error;
            const bool saved = SavedFile(path).write(bytes, &error);
            const QByteArray text = error.toUtf8();
            [[maybe_unused]] const ssize_t written = ::write(errors, text.constData(), size_t(text.size()));
            ::_exit(saved ? 0 : 1);
        }
        ::close(pipe[1]);
        m_errors = pipe[0];
        int status = 0;
        m_traced = m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid && WIFSTOPPED(status)
                   && WSTOPSIG(status) == SIGSTOP
                   && ::ptrace(PTRACE_SETOPTIONS, m_pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
    }
    ~TracedSave()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_errors >= 0)
            ::close(m_errors);
    }
    TracedSave(const TracedSave &) = delete;
    TracedSave &operator=(const TracedSave &) = delete;

    bool traced() const { return m_traced; }

    // Runs on until the save enters a system call that `stopAt` picks (true: it stays stopped there)
    // or ends (false).
    bool runUntil(const std::function<bool(const SystemCall &)> &stopAt)
    {
        while (m_pid > 0) {
            if (::ptrace(PTRACE_SYSCALL, m_pid, nullptr, m_signal) != 0)
                return false;
            m_signal = 0;
            int status = 0;
            if (::waitpid(m_pid, &status, 0) != m_pid)
                return false;
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                m_status = status;
                m_pid = -1;
                return false;
            }
            if (!WIFSTOPPED(status))
                continue;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                m_signal = WSTOPSIG(status);   // the save's own signal, passed on
                continue;
            }
            SystemCall call = {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, sizeof call, &call) > 0 && call.op == PTRACE_SYSCALL_INFO_ENTRY
                && stopAt(call))
                return true;
        }
        return false;
    }

    // Lets the save run on untraced to its end: whether it saved, and the reason when not.
    bool finish(QString *error)
    {
        if (m_pid > 0) {
            ::ptrace(PTRACE_DETACH, m_pid, nullptr, m_signal);
            if (::waitpid(m_pid, &m_status, 0) != m_pid)
                m_status = -1;
            m_pid = -1;
        }
        QByteArray text(4096, Qt::Uninitialized);
        const ssize_t got = ::read(m_errors, text.data(), size_t(text.size()));
        *error = QString::fromUtf8(text.left(qMax<ssize_t>(got, 0)));
        if (!WIFEXITED(m_status) && error->isEmpty())
            *error = QStringLiteral("the save ended by signal %1").arg(WTERMSIG(m_status));
        return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_errors = -1;
    int m_signal = 0;
    int m_status = 0;
    bool m_traced = false;
};
#endif

} // namespace

class TestSavedStore : public QObject
{
    Q_OBJECT

public:
    static void initMain() { endUnlessRootCasesCanRun(); }

private slots:
    void initTestCase();

    void locationOnDisk_data();
    void locationOnDisk();
    void readRightsOnlyFromOwnFile_data();
    void readRightsOnlyFromOwnFile();
    void perUserFolderFromEnvironment_data();
    void perUserFolderFromEnvironment();
#ifndef CORVANE_ROOT_CASES
    void besideProgram_data();
    void besideProgram();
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
    void concurrentSaves();
#else
    void nothingMadeInOtherUsersFolder_data();
    void nothingMadeInOtherUsersFolder();
    void leftoversRemoved();
#endif
};

void TestSavedStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The root program keeps the same per-user folder name.
    QCoreApplication::setApplicationName(QStringLiteral("tst_savedstore"));
}

void TestSavedStore::locationOnDisk_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("beside");

    CORVANE_ROW(false, "own private folder") << "own" << true;
    CORVANE_ROW(false, "group may write") << "group-writable" << false;
    // A folder that belongs to someone else can only be made by root.
    CORVANE_ROW(true, "someone else's folder") << "foreign" << false;
    CORVANE_ROW(false, "installed into a user-owned prefix") << "installed" << false;
    CORVANE_ROW(false, "copy in a system-like folder") << "system" << false;
    CORVANE_ROW(false, "link to a system-like folder") << "link to system" << false;
    CORVANE_ROW(false, "a file, not a folder") << "file" << false;
    CORVANE_ROW(false, "missing folder") << "missing" << false;
    CORVANE_ROW(false, "no folder known") << "empty" << false;
    CORVANE_ROW(false, "the real /usr/bin") << "usr-bin" << false;
}

void TestSavedStore::locationOnDisk()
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
    const QString path = SavedFile::find(folder, system).path();
    QCOMPARE(path, beside ? folder + "/user.dat" : perUser + "/user.dat");
    // A trailing slash changes nothing.
    if (!folder.isEmpty())
        QCOMPARE(SavedFile::find(folder + "/", system).path(), path);
    // Nothing was written on the way.
    QVERIFY(!QFileInfo::exists(path));
}

void TestSavedStore::readRightsOnlyFromOwnFile_data()
{
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("expected");

    CORVANE_ROW(false, "own file everyone may read") << true << 0644 << 0644;
    // A file that belongs to someone else can only be made by root.
    CORVANE_ROW(true, "another user's file everyone may read") << false << 0644 << 0600;
    CORVANE_ROW(true, "another user's file the group may read") << false << 0640 << 0600;
}

// Another user's file in the user's folder says nothing about who may read the user's data.
void TestSavedStore::readRightsOnlyFromOwnFile()
{
    QFETCH(bool, ownFile);
    QFETCH(int, previous);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("user.dat");
    QVERIFY(writeFile(path, "old\r\n"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(previous)), 0);
    if (!ownFile)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherGid), 0);

    QString error;
    QVERIFY2(SavedFile(path).write("new\r\n", &error), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QCOMPARE(statOf(path).st_uid, ::geteuid());
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(expected, 8));
}

void TestSavedStore::perUserFolderFromEnvironment_data()
{
    QTest::addColumn<QString>("home");       // "own", "unset", "empty", "relative", "other user's"
    QTest::addColumn<QString>("dataHome");   // "unset", "relative", "own", "other user's"
    QTest::addColumn<QString>("expected");   // "home", "data home", "password database"

    CORVANE_ROW(false, "HOME") << "own" << "unset" << "home";
    CORVANE_ROW(false, "XDG_DATA_HOME") << "own" << "own" << "data home";
    CORVANE_ROW(false, "relative XDG_DATA_HOME ignored") << "own" << "relative" << "home";
    CORVANE_ROW(false, "XDG_DATA_HOME of the working folder ignored") << "own" << "dot" << "home";
    CORVANE_ROW(false, "HOME unset") << "unset" << "unset" << "password database";
    CORVANE_ROW(false, "HOME empty") << "empty" << "unset" << "password database";
    CORVANE_ROW(false, "relative HOME") << "relative" << "unset" << "password database";
    // The user's own links are theirs to make.
    CORVANE_ROW(false, "~/.local/share an own link") << "own, linked" << "unset" << "home";
    CORVANE_ROW(false, "XDG_DATA_HOME an own link") << "own" << "own link" << "data home";
    // A root run with another user's environment, as `sudo -E` leaves it; only root can make
    // another user's folders and links.
    CORVANE_ROW(true, "another user's HOME") << "other user's" << "unset" << "password database";
    CORVANE_ROW(true, "another user's HOME, data folder there") << "other user's, made" << "unset" << "password database";
    CORVANE_ROW(true, "another user's XDG_DATA_HOME") << "own" << "other user's" << "password database";
    // That user has put a link where the data folder would be, to a folder of root's.
    CORVANE_ROW(true, "another user's ~/.local/share a link to root's folder")
        << "other user's, linked" << "unset" << "password database";
    CORVANE_ROW(true, "another user's XDG_DATA_HOME a link to a shared folder")
        << "own" << "other user's link" << "password database";
}

void TestSavedStore::perUserFolderFromEnvironment()
{
    QFETCH(QString, home);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);

    // Outside Qt's test mode: the real rules, with no file written.
    QStandardPaths::setTestModeEnabled(false);
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ownHome = dir.filePath("own");
    const QString otherHome = dir.filePath("alice");
    QVERIFY(QDir().mkpath(ownHome) && QDir().mkpath(dir.filePath("work")));
    // Where a link leads: root's (or the user's) own folders, one of them shared like /tmp.
    const QString linked = dir.filePath("linked");
    const QString shared = dir.filePath("shared");
    QVERIFY(QDir().mkpath(linked) && QDir().mkpath(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const auto link = [](const QString &target, const QString &path, bool theirs) {
        return QFile::link(target, path)
               && (!theirs || ::lchown(QFile::encodeName(path).constData(), kOtherUid, kOtherGid) == 0);
    };
    if (home == "own, linked")
        QVERIFY(QDir().mkpath(ownHome + "/.local") && link(linked, ownHome + "/.local/share", false));
    if (dataHome == "own link")
        QVERIFY(link(shared, dir.filePath("data"), false));
    QVERIFY(QDir().mkpath(otherHome + (home.endsWith("made") ? "/.local/share/tst_savedstore" : "")));
    if (home == "other user's, linked")
        QVERIFY(QDir().mkpath(otherHome + "/.local") && link(linked, otherHome + "/.local/share", true));
    if (dataHome == "other user's link")
        QVERIFY(link(shared, otherHome + "/data", true));
    if (kRootCases) {
        for (const char *below : {"", "/.local", "/.local/share/tst_savedstore", "/.local/share"}) {
            const QByteArray path = QFile::encodeName(otherHome + below);
            QVERIFY(::lchown(path.constData(), kOtherUid, kOtherGid) == 0 || errno == ENOENT);
        }
    }
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath("work")));
    const auto back = qScopeGuard([&working] { QDir::setCurrent(working); });

    std::optional<QString> homeValue;
    if (home == "empty")
        homeValue = QString();
    else if (home == "relative")
        homeValue = QStringLiteral("own");
    else if (home.startsWith("own"))
        homeValue = ownHome;
    else if (home.startsWith("other"))
        homeValue = otherHome;
    std::optional<QString> dataValue;
    if (dataHome == "relative")
        dataValue = QStringLiteral("data");
    else if (dataHome == "dot")
        dataValue = QStringLiteral(".");
    else if (dataHome.startsWith("own"))
        dataValue = dir.filePath("data");
    else if (dataHome.startsWith("other user's"))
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
    QCOMPARE(SavedFile::find(dir.filePath("no-program-here"), {}).path(), folder + "/tst_savedstore/user.dat");
    // Nothing was made on the way, in the working folder least of all.
    QCOMPARE(entriesOf(dir.filePath("work")), QStringList());
    QCOMPARE(entriesOf(ownHome), home == "own, linked" ? QStringList{".local"} : QStringList());
    QCOMPARE(entriesOf(linked), QStringList());
    QCOMPARE(entriesOf(shared), QStringList());
}

#ifndef CORVANE_ROOT_CASES
void TestSavedStore::besideProgram_data()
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

void TestSavedStore::besideProgram()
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

void TestSavedStore::readBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("user.dat");
    QVERIFY(!SavedFile(path).read());
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(!SavedFile(dir.filePath("folder")).read());

    const QString pipe = dir.filePath("pipe");
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(!SavedFile(pipe).read());

    const QByteArray bytes("Ann\r\n\0\xff\r\n", 8);
    QVERIFY(writeFile(path, bytes));
    QCOMPARE(SavedFile(path).read().value_or("(nothing)"), bytes);
}

void TestSavedStore::linkIsNeverRead_data()
{
    QTest::addColumn<QString>("target");   // relative to a folder beside the program's

    QTest::addRow("link to a saved record") << "elsewhere/user.dat";
    QTest::addRow("dangling link") << "elsewhere/missing";
    QTest::addRow("link to a FIFO") << "elsewhere/pipe";
}

void TestSavedStore::linkIsNeverRead()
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
    QVERIFY(!SavedFile(path).read());
}

void TestSavedStore::writeReplacesLinkItself_data()
{
    QTest::addColumn<QString>("target");   // relative to the temporary folder

    QTest::addRow("link to another file") << "elsewhere/bashrc";
    QTest::addRow("dangling link") << "elsewhere/new-file";
    QTest::addRow("link to a folder") << "elsewhere";
    QTest::addRow("link to itself") << "program/user.dat";
}

void TestSavedStore::writeReplacesLinkItself()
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
    QVERIFY2(SavedFile(path).write("new\r\n", &error), qPrintable(error));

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

void TestSavedStore::modes_data()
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

void TestSavedStore::modes()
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
    QVERIFY2(SavedFile(path).write("new\r\n", &error), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(expected, 8));
}

void TestSavedStore::writeCreatesMissingFolder()
{
    const Umask mask(022);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int tempMode = modeOf(dir.path());
    const QString path = dir.filePath("share/corvane/user.dat");
    QString error;
    QVERIFY(SavedFile(path).write("new\r\n", &error));
    QCOMPARE(readFile(path), QByteArray("new\r\n"));
    QVERIFY(error.isEmpty());
    // Every folder the save makes is private; the ones that were there keep their mode.
    QCOMPARE(QString::number(modeOf(dir.filePath("share")), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(modeOf(dir.filePath("share/corvane")), 8), QStringLiteral("700"));
    QCOMPARE(modeOf(dir.path()), tempMode);
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));
}

void TestSavedStore::failedWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");   // empty: any reason the platform gives

    QTest::addRow("parent is a file") << u"parent is a file"_s << QString();
    // The replace would put a plain file in place of a pipe.
    QTest::addRow("a pipe in its place") << u"pipe"_s << QString();
    QTest::addRow("the disk fills up") << u"full"_s << QString::fromLocal8Bit(std::strerror(EFBIG));
}

void TestSavedStore::failedWrite()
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
    const bool written = SavedFile(path).write(QByteArray(4096, 'x'), &error);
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

void TestSavedStore::heldFolderIsWritten_data()
{
    QTest::addColumn<bool>("portable");    // false: the per-user folder, not made yet at start
    QTest::addColumn<bool>("link");        // false: a new, empty folder takes the old one's place

    QTest::addRow("portable copy, link in its place") << true << true;
    QTest::addRow("portable copy, another folder in its place") << true << false;
    QTest::addRow("per-user folder to be made, link in its place") << false << true;
}

// Anyone who may write the parent folder can rename the folder judged at start and put a link to
// a folder of their choice in its place; the save must still go where start-up decided.
void TestSavedStore::heldFolderIsWritten()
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
    QVERIFY(QDir().mkpath(other + "/.qttest/share/tst_savedstore"));
    QVERIFY(writeFile(other + "/user.dat", planted));
    QVERIFY(writeFile(other + "/.qttest/share/tst_savedstore/user.dat", planted));

    std::unique_ptr<Environment> home;
    SavedFile file;
    QString written;   // where the file is expected once the folder has moved
    if (portable) {
        QVERIFY(writeFile(swapped + "/user.dat", crlfLines({"Ann", "Acme"})));
        file = SavedFile::find(swapped, {});
        QCOMPARE(file.path(), swapped + "/user.dat");
        written = moved + "/user.dat";
    } else {
        home = std::make_unique<Environment>("HOME", swapped);
        file = SavedFile::find(dir.filePath("no-program-here"), {});
        QCOMPARE(file.path(), swapped + "/.qttest/share/tst_savedstore/user.dat");
        written = moved + "/.qttest/share/tst_savedstore/user.dat";
    }

    QCOMPARE(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(moved).constData()), 0);
    if (link)
        QVERIFY(QFile::link(other, swapped));
    else
        QVERIFY(QDir().mkpath(swapped));

    // Neither read nor written through the new name.
    QCOMPARE(file.read().value_or("(nothing)"), portable ? crlfLines({"Ann", "Acme"}) : "(nothing)");
    QString error;
    QVERIFY2(file.write("new\r\n", &error), qPrintable(error));
    QCOMPARE(readFile(written), QByteArray("new\r\n"));
    QCOMPARE(readFile(other + "/user.dat"), planted);
    QCOMPARE(readFile(other + "/.qttest/share/tst_savedstore/user.dat"), planted);
    QCOMPARE(entriesOf(other), QStringList({".qttest", "user.dat"}));
    QCOMPARE(entriesOf(other + "/.qttest/share/tst_savedstore"), QStringList{"user.dat"});
    if (!link)
        QCOMPARE(entriesOf(swapped), QStringList());
}

// Three instances save at once. The first is still saving (this test holds the folder's lock, as a
// save does); the second makes its temporary copy and is held just before renaming it; the third
// saves meanwhile. Neither the second nor the third may fail, and the third's clean-up of
// interrupted copies must not take the second's copy from under it.
void TestSavedStore::concurrentSaves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("user.dat");
    QVERIFY(writeFile(path, "first\r\n"));
    int first = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(first >= 0);
    QCOMPARE(::flock(first, LOCK_EX), 0);
    const auto firstEnds = [&first] {
        if (first >= 0)
            ::close(std::exchange(first, -1));
    };
    const auto closeFirst = qScopeGuard(firstEnds);

    TracedSave second(path, "second\r\n");
    if (!second.traced())
        QSKIP("this test cannot trace its own child processes here (run under a tracer?)");
    // When the second has to wait for the first, the first ends.
    QVERIFY(second.runUntil([&firstEnds](const SystemCall &call) {
        if (waitsForLock(call))
            firstEnds();
        return renames(call);
    }));
    firstEnds();
    QCOMPARE(temporaryCopies(dir.path()).size(), 1);

    TracedSave third(path, "third\r\n");
    QVERIFY(third.traced());
    // The third runs to its end, or until it waits for the second's lock.
    third.runUntil(waitsForLock);

    QString secondError, thirdError;
    const bool secondSaved = second.finish(&secondError);
    const bool thirdSaved = third.finish(&thirdError);
    QVERIFY2(secondSaved, qPrintable(secondError));
    QVERIFY2(thirdSaved, qPrintable(thirdError));
    QCOMPARE(readFile(path), QByteArray("third\r\n"));
    QCOMPARE(temporaryCopies(dir.path()), QStringList());
}
#else
void TestSavedStore::nothingMadeInOtherUsersFolder_data()
{
    QTest::addColumn<QString>("owned");    // the folder that belongs to another user
    QTest::addColumn<QString>("file");     // user.dat's path
    QTest::addColumn<bool>("theirFile");   // their user.dat lies there already

    // As root with that user's HOME finds it when ~/.local does not exist yet.
    QTest::addRow("folders to make below another user's home") << "home" << "home/.local/share/app/user.dat" << false;
    QTest::addRow("another user's folder, no file yet") << "data" << "data/user.dat" << false;
    QTest::addRow("another user's folder with their file") << "data" << "data/user.dat" << true;
}

void TestSavedStore::nothingMadeInOtherUsersFolder()
{
    QFETCH(QString, owned);
    QFETCH(QString, file);
    QFETCH(bool, theirFile);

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
    QVERIFY(!SavedFile(dir.filePath(file)).write("new\r\n", &error));
    QCOMPARE(error, folder + " belongs to another user; nothing is saved there.");
    QCOMPARE(entriesOf(folder), before);
    if (theirFile)
        QCOMPARE(readFile(dir.filePath(file)), previous);
}

// A save killed during its flush leaves its temporary copy, a full copy of the personal data.
void TestSavedStore::leftoversRemoved()
{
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
        SavedFile(folder + "/user.dat").write(QByteArray(64 * 1024, 'x'), nullptr);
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

    QString error;
    {
        // A copy that a save still running holds (it locks its copy until the rename) is no
        // leftover: it stays, the others go.
        const QString held = folder + "/.user.dat.0000000000001";
        const int running = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(running >= 0);
        const auto close = qScopeGuard([running] { ::close(running); });
        QCOMPARE(::flock(running, LOCK_EX), 0);
        QVERIFY2(SavedFile(folder + "/user.dat").write("during\r\n", &error), qPrintable(error));
        QCOMPARE(readFile(folder + "/user.dat"), QByteArray("during\r\n"));
        QStringList keptWhileHeld = kept + QStringList{".user.dat.0000000000001"};
        keptWhileHeld.sort();
        QCOMPARE(entriesOf(folder), keptWhileHeld);
        QCOMPARE(readFile(held), record);
    }

    QVERIFY2(SavedFile(folder + "/user.dat").write("new\r\n", &error), qPrintable(error));
    QCOMPARE(entriesOf(folder), kept);
    QCOMPARE(readFile(folder + "/user.dat"), QByteArray("new\r\n"));
    QCOMPARE(readFile(target), record);
    QCOMPARE(readFile(folder + "/.user.dat.0000000000042"), record);
}
#endif

QTEST_GUILESS_MAIN(TestSavedStore)
#include "tst_savedstore.moc"
