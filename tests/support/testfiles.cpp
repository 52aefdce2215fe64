#include "testfiles.h"

#include <QFile>

namespace corvane::test {

QByteArray crlfLines(const QList<QByteArray> &lines, const QByteArray &end)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + end;
    return bytes;
}

QByteArray crlfLinesUtf8(const QStringList &lines)
{
    QList<QByteArray> bytes;
    for (const QString &line : lines)
        bytes.append(line.toUtf8());
    return crlfLines(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

ResourceLimit::ResourceLimit(int resource, rlim_t current) : m_resource(resource)
{
    getrlimit(m_resource, &m_previous);
    if (m_resource == RLIMIT_FSIZE)
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_previous;
    lowered.rlim_cur = current;
    m_active = setrlimit(m_resource, &lowered) == 0;
}

ResourceLimit::~ResourceLimit()
{
    setrlimit(m_resource, &m_previous);
    if (m_resource == RLIMIT_FSIZE)
        std::signal(SIGXFSZ, m_previousHandler);
}

} // namespace corvane::test
