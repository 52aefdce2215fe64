#include "privatehosts.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace corvane::test {

bool PrivateHosts::show(const QStringList &loopbackNames)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QByteArray text = "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
    for (const QString &name : loopbackNames)
        text += "127.0.0.1 " + name.toLatin1() + '\n';
    // A new file each time: the one shown before stays as it was until the new one covers it.
    QFile file(m_dir.filePath(QStringLiteral("hosts.%1").arg(++m_generation)));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        m_error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    file.close();
    // Resolvers running as another user (squid's helpers, a KDC) read it too.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return showInPlaceOf(file.fileName(), "/etc/hosts", &m_error);
}

bool showInPlaceOf(const QString &file, const char *target, QString *error)
{
    if (::mount(QFile::encodeName(file).constData(), target, nullptr, MS_BIND, nullptr) != 0) {
        *error = QStringLiteral("bind-mounting %1 on %2: %3")
                     .arg(file, QLatin1String(target), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace corvane::test
