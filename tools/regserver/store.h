#pragma once

#include "formdata.h"

#include <QDateTime>
#include <QString>

class QTextStream;

namespace corvane::regserver {

// The registrations received, one row each, in an SQLite file. The file is opened when the first
// registration arrives and again after any failure, so a database that becomes writable later is
// used from then on.
class RegistrationStore
{
public:
    explicit RegistrationStore(QString path);
    ~RegistrationStore();
    RegistrationStore(const RegistrationStore &) = delete;
    RegistrationStore &operator=(const RegistrationStore &) = delete;

    QString path() const { return m_path; }
    // Returns the new row's id, or 0 with error set when nothing was stored.
    qint64 add(const Registration &registration, const QDateTime &receivedUtc, QString &error);

    // registrations.sqlite in the per-user data folder of this tool.
    static QString defaultPath();

    // Writes every stored registration to out, oldest first. False with error set when the file
    // exists but cannot be read.
    static bool list(const QString &path, QTextStream &out, QString &error);

private:
    bool open(QString &error);
    void close();

    QString m_path;
    QString m_connection;
};

// One registration as text: its id and time, then one field a line with the value between
// double quotes. A CR LF inside a value continues on the next line, indented under the value;
// a lone CR or LF, and every other control character, is shown as its control picture (U+2400 +
// code), the lone ones followed by a line break too, so the text reads well and is still exact.
QString formatRegistration(qint64 id, const QString &receivedUtc, const Registration &registration);

} // namespace corvane::regserver
