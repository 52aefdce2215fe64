#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::test {

// Names that lead to 127.0.0.1 for this process and its children alone: a hosts file of the test's
// own, shown at /etc/hosts through the private mount namespace (enterPrivateMountNamespace, in
// testcertificates.h). The machine's /etc/hosts is never written, and the view ends with the process.
// Call show() again to change the names; the object keeps the file for as long as it is shown.
class PrivateHosts
{
public:
    bool show(const QStringList &loopbackNames);
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    int m_generation = 0;
    QString m_error;
};

// Shows `file` at the system file `target` (such as /etc/hosts) for this process alone (after
// enterPrivateMountNamespace).
bool showInPlaceOf(const QString &file, const char *target, QString *error);

} // namespace corvane::test
