#include "core/savedstore.h"

namespace corvane {

namespace {

// The program writes at most about 13 KB; a file far beyond that is not ours and is read only this far.
constexpr qint64 kMaxReadBytes = 4 * 1024 * 1024;

} // namespace

SavedFile::SavedFile(QString path, HeldFolder folder) : m_path(std::move(path)), m_folder(std::move(folder)) {}

SavedFile::SavedFile(const QString &path) : m_path(path)
{
    QByteArray folder, name;
    if (splitPath(path, &folder, &name))
        m_folder = openHeldFolder(folder);
}

SavedFile SavedFile::find(const QString &programFolder, const QStringList &systemFolders)
{
    SavedFileLocation location = locateSavedFile(programFolder, systemFolders);
    return SavedFile(std::move(location.path), std::move(location.folder));
}

std::optional<QByteArray> SavedFile::read() const
{
    QByteArray folder, name;
    if (!splitPath(m_path, &folder, &name))
        return std::nullopt;
    QString reason;
    const Descriptor dir = reachFolder(m_folder, false, &reason);
    if (!dir.valid())
        return std::nullopt;
    return readPrivateFile(dir.get(), name, kMaxReadBytes);
}

bool SavedFile::write(const QByteArray &bytes, QString *error) const
{
    return replacePrivateFile(m_folder, m_path, bytes, error);
}

} // namespace corvane
