#include "core/savedlocation.h"

#include "core/privatefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// The root folder holds only itself: everything lies "inside" it.
bool isSameOrInside(const QString &folder, const QString &parent)
{
    if (parent == QLatin1String("/"))
        return folder == parent;
    return folder == parent || folder.startsWith(parent + QLatin1Char('/'));
}

// Links resolved where the folder exists (/bin is /usr/bin on merged systems), else as written.
QString resolved(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// The running user's home as the password database has it; empty when it has none.
QString passwordHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, Qt::Uninitialized);
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found
        || !found->pw_dir || found->pw_dir[0] != '/')
        return QString();
    return QDir::cleanPath(QFile::decodeName(found->pw_dir));
}

// An absolute value of the variable, else nothing: the XDG rules say a relative one is ignored, and a
// relative or empty HOME would put personal data wherever the program happens to be started from.
QString absoluteVariable(const char *name)
{
    const QString value = QFile::decodeName(qgetenv(name));
    return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
}

// Opens the folder as far as it exists, never through another user's link, and says whether the
// running user owns it: the folder judged is the folder held, and the save makes nothing inside
// another user's folder nor anywhere another user's link points.
bool openOwnFolder(const QString &folder, HeldFolder *held)
{
    bool foreignLink = false;
    *held = openFolderByOwnLinks(QFile::encodeName(folder), &foreignLink);
    struct stat status = {};
    return !foreignLink && held->base && ::fstat(held->base->get(), &status) == 0 && status.st_uid == ::geteuid();
}

QString dataFolderUnder(const QString &home)
{
    // Qt's test mode keeps tests out of the real data folder; it follows the same rules.
    return QDir::cleanPath(home + (QStandardPaths::isTestModeEnabled() ? QStringLiteral("/.qttest/share")
                                                                      : QStringLiteral("/.local/share")));
}

QString withApplication(QString folder)
{
    for (const QString &name : {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
        if (!name.isEmpty())
            folder += QLatin1Char('/') + name;
    }
    return folder;
}

SavedFileLocation perUserLocation()
{
    QString home = absoluteVariable("HOME");
    if (home.isEmpty())
        home = passwordHome();
    QString data = QStandardPaths::isTestModeEnabled() ? QString() : absoluteVariable("XDG_DATA_HOME");
    if (data.isEmpty() && !home.isEmpty())
        data = dataFolderUnder(home);
    HeldFolder held;
    // Root run with another user's environment (sudo -E): root's own home, not theirs.
    if (data.isEmpty() || !openOwnFolder(withApplication(data), &held)) {
        const QString own = passwordHome();
        if (!own.isEmpty()) {
            data = dataFolderUnder(own);
            openOwnFolder(withApplication(data), &held);
        }
    }
    if (data.isEmpty())
        return {};
    return {withApplication(data) + QStringLiteral("/user.dat"), std::move(held)};
}

} // namespace

QStringList defaultSystemFolders()
{
    return {QStringLiteral("/"),     QStringLiteral("/app"),  QStringLiteral("/bin"),   QStringLiteral("/boot"),
            QStringLiteral("/dev"),  QStringLiteral("/etc"),  QStringLiteral("/lib"),   QStringLiteral("/lib32"),
            QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/nix"), QStringLiteral("/opt"),
            QStringLiteral("/proc"), QStringLiteral("/run"),  QStringLiteral("/sbin"),  QStringLiteral("/snap"),
            QStringLiteral("/srv"),  QStringLiteral("/sys"),  QStringLiteral("/usr"),   QStringLiteral("/var")};
}

QString installMarkerPath()
{
    // CMake works it out from the install layout (bin and share folders), so it holds for any prefix.
    return QStringLiteral(CORVANE_INSTALL_MARKER);
}

bool keepsSavedFileBesideProgram(const ProgramFolderFacts &folder, uint runningUid, const QStringList &systemFolders)
{
    if (folder.path.isEmpty() || !folder.isFolder || !folder.writable || folder.holdsInstallation)
        return false;
    // Only the running user may change what lies there: root too needs a folder of its own.
    if (folder.owner != runningUid || !(folder.permissions & S_IWUSR) || (folder.permissions & (S_IWGRP | S_IWOTH)))
        return false;
    for (const QString &system : systemFolders) {
        if (isSameOrInside(folder.path, system))
            return false;
    }
    return true;
}

namespace {

// The facts of the folder open as `folder`: the handle, not the path, is what is judged and then
// held, so nothing swapped in between is ever judged or written.
ProgramFolderFacts programFolderFactsAt(int folder, const QString &path)
{
    ProgramFolderFacts facts;
    facts.path = path;
    struct stat status = {};
    if (folder < 0 || ::fstat(folder, &status) != 0)
        return facts;
    facts.isFolder = S_ISDIR(status.st_mode);
    facts.owner = status.st_uid;
    facts.permissions = status.st_mode & 07777;
    // Asked of the effective user, who makes the files; a read-only mount says no here too.
    facts.writable = facts.isFolder && ::faccessat(folder, ".", W_OK, AT_EACCESS) == 0;
    const QByteArray marker = QFile::encodeName(installMarkerPath());
    facts.holdsInstallation = facts.isFolder && ::fstatat(folder, marker.constData(), &status, 0) == 0;
    return facts;
}

// The program's folder with its links resolved, opened without following any link now in its place.
Descriptor openProgramFolder(const QString &canonical)
{
    return Descriptor(canonical.isEmpty() ? -1
                                          : ::open(QFile::encodeName(canonical).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

QString canonicalFolder(const QString &programFolder)
{
    return programFolder.isEmpty() ? QString() : QFileInfo(programFolder).canonicalFilePath();
}

} // namespace

ProgramFolderFacts programFolderFacts(const QString &programFolder)
{
    const QString path = canonicalFolder(programFolder);
    const Descriptor folder = openProgramFolder(path);
    return programFolderFactsAt(folder.get(), path);
}

SavedFileLocation locateSavedFile(const QString &programFolder, const QStringList &systemFolders)
{
    const QString canonical = canonicalFolder(programFolder);
    const Descriptor programHandle = openProgramFolder(canonical);
    const ProgramFolderFacts folder = programFolderFactsAt(programHandle.get(), canonical);
    QStringList system;
    for (const QString &path : systemFolders)
        system << resolved(path);
    // The folder judged now is the folder read and written for the rest of the run.
    if (keepsSavedFileBesideProgram(folder, ::geteuid(), system)) {
        const QString path = folder.path + (folder.path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                             + QStringLiteral("user.dat");
        return {path, holdOpenFolder(programHandle.get(), QFile::encodeName(folder.path))};
    }
    return perUserLocation();
}

} // namespace corvane
