#include "core/savedlocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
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

ProgramFolderFacts programFolderFacts(const QString &programFolder)
{
    ProgramFolderFacts facts;
    if (programFolder.isEmpty())
        return facts;
    facts.path = QFileInfo(programFolder).canonicalFilePath();
    if (facts.path.isEmpty())
        return facts;
    const QByteArray native = QFile::encodeName(facts.path);
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0)
        return facts;
    facts.isFolder = S_ISDIR(status.st_mode);
    facts.owner = status.st_uid;
    facts.permissions = status.st_mode & 07777;
    // Asked of the effective user, who makes the files; a read-only mount says no here too.
    facts.writable = ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) == 0;
    facts.holdsInstallation = QFileInfo::exists(facts.path + QLatin1Char('/') + installMarkerPath());
    return facts;
}

QString savedFilePath(const QString &programFolder, const QStringList &systemFolders)
{
    const ProgramFolderFacts folder = programFolderFacts(programFolder);
    QStringList system;
    for (const QString &path : systemFolders)
        system << resolved(path);
    if (keepsSavedFileBesideProgram(folder, ::geteuid(), system))
        return folder.path + (folder.path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
               + QStringLiteral("user.dat");
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return perUser.isEmpty() ? QString() : perUser + QStringLiteral("/user.dat");
}

} // namespace corvane
