/*
 * Keeps registrations in an SQLite table and prints them back as text. The field columns are
 * derived from kFieldKeys wherever SQL is built, so creating, inserting and selecting agree on
 * names and order. add() opens the database on demand and holds the connection between calls,
 * while list() uses a read-only connection of its own. Qt registers connections by name for the
 * whole process, so each opening takes a fresh name, and a connection is removed only after the
 * handles and queries using it are gone.
 */
#include "store.h"

#include "core/privatefile.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>
#include <QUuid>

namespace corvane::regserver {

namespace {

// The name goes into SQL unquoted, so every key must be a plain identifier and no two may differ
// only in case.
QString columnName(std::size_t field)
{
    return QString::fromLatin1(kFieldKeys[field]).toLower();
}

// An existing table is left as it is, so a changed set of keys does not reach an old database.
QString createTableSql()
{
    QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                        QStringLiteral("received_utc TEXT NOT NULL")};
    for (std::size_t i = 0; i < kFieldCount; ++i)
        columns << columnName(i) + QStringLiteral(" TEXT NOT NULL");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS registrations (%1)").arg(columns.join(QStringLiteral(", ")));
}

QString fieldColumns()
{
    QStringList names;
    for (std::size_t i = 0; i < kFieldCount; ++i)
        names << columnName(i);
    return names.join(QStringLiteral(", "));
}

// Qt binds a null QString as SQL NULL; an empty field is an empty text.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString newConnectionName()
{
    return QStringLiteral("regserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void appendValue(QString &out, const QString &value, int indent)
{
    const QString breakLine = QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        // The pair has to be tested first, or each CR LF would come out as two lone breaks with
        // pictures.
        if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n') {
            out += breakLine;
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            out += QChar(char16_t(0x2400 + c));
            out += breakLine;
        } else if (c < 0x20) {
            out += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7F) {
            out += QChar(char16_t(0x2421));
        } else if (c >= 0x80 && c < 0xA0) {
            // Windows-1252 leaves five bytes undefined; they arrive as C1 controls.
            out += QStringLiteral("<U+%1>").arg(int(c), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += value.at(i);
        }
    }
    out += QLatin1Char('"');
}

} // namespace

RegistrationStore::RegistrationStore(QString path) : m_path(std::move(path)) {}

RegistrationStore::~RegistrationStore()
{
    close();
}

QString RegistrationStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/registrations.sqlite");
}

void RegistrationStore::close()
{
    if (m_connection.isEmpty())
        return;
    // The false keeps database() from reopening the connection just to close it. The temporary
    // handle is gone by the end of the statement, as removeDatabase() requires.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

bool RegistrationStore::open(QString &error)
{
    if (!m_connection.isEmpty())
        return true;
    // SQLite would make a new database readable for everyone (and give its journal the same
    // mode); it is made here first, for its owner alone. An existing file keeps its mode.
    if (!createPrivateFile(m_path, &error))
        return false;
    const QString name = newConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        // A --list run may be reading at the same moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        bool ok = db.open();
        if (ok) {
            QSqlQuery create(db);
            ok = create.exec(createTableSql());
            if (!ok)
                error = create.lastError().text();
        } else {
            error = db.lastError().text();
        }
        if (!ok) {
            db.close();
            // db is still in scope here, so it is emptied by hand; removeDatabase() would
            // otherwise find the connection in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return false;
        }
    }
    // Set only once the table is known to exist, so a non-empty name means ready for inserts.
    m_connection = name;
    return true;
}

qint64 RegistrationStore::add(const Registration &registration, const QDateTime &receivedUtc, QString &error)
{
    if (!open(error))
        return 0;
    QSqlQuery insert(QSqlDatabase::database(m_connection, false));
    // One mark for received_utc and one for each field: three fields would give "?, ?, ?, ?".
    const QString placeholders = QStringLiteral("?") + QStringLiteral(", ?").repeated(qsizetype(kFieldCount));
    if (!insert.prepare(QStringLiteral("INSERT INTO registrations (received_utc, %1) VALUES (%2)")
                            .arg(fieldColumns(), placeholders))) {
        error = insert.lastError().text();
        // The query holds on to the connection and must let go before close() removes it; the
        // error text is read first because this discards it.
        insert = QSqlQuery();
        close();
        return 0;
    }
    insert.addBindValue(receivedUtc.toUTC().toString(Qt::ISODateWithMs));
    // Values are bound by position, so this order must match fieldColumns(), which follows
    // kFieldKeys as well.
    for (const QString &value : registration.values)
        insert.addBindValue(notNull(value));
    if (!insert.exec()) {
        error = insert.lastError().text();
        insert = QSqlQuery();
        // Start afresh next time: the file may have been replaced or repaired meanwhile.
        close();
        return 0;
    }
    // AUTOINCREMENT ids start at 1 here, which leaves 0 free to mean failure.
    return insert.lastInsertId().toLongLong();
}

bool RegistrationStore::list(const QString &path, QTextStream &out, QString &error)
{
    // Checked beforehand because a read-only open of an absent file fails, while having no
    // database yet is no error for a listing.
    if (!QFileInfo(path).isFile()) {
        out << "No registrations: " << path << " does not exist.\n";
        return true;
    }
    const QString name = newConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery select(db);
            select.setForwardOnly(true);
            ok = select.exec(QStringLiteral("SELECT id, received_utc, %1 FROM registrations ORDER BY id").arg(fieldColumns()));
            if (!ok) {
                error = select.lastError().text();
            } else {
                int count = 0;
                while (select.next()) {
                    Registration registration;
                    // Columns 0 and 1 are id and received_utc; the fields start at 2.
                    for (std::size_t i = 0; i < kFieldCount; ++i)
                        registration.values[i] = select.value(int(i) + 2).toString();
                    if (count++ > 0)
                        out << '\n';
                    out << formatRegistration(select.value(0).toLongLong(), select.value(1).toString(), registration);
                }
                // next() returns false at the end of the rows and on an error alike, so the two
                // are told apart here. Rows read before the error are already in out.
                if (select.lastError().isValid()) {
                    error = select.lastError().text();
                    ok = false;
                } else if (count == 0) {
                    out << "No registrations in " << path << ".\n";
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString formatRegistration(qint64 id, const QString &receivedUtc, const Registration &registration)
{
    constexpr int kKeyWidth = 10;  // "Address2: " is the longest label
    constexpr int kIndent = 2;
    QString text = QStringLiteral("Registration %1, received %2\n").arg(id).arg(receivedUtc);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        text += QString(kIndent, QLatin1Char(' '));
        text += (QLatin1String(kFieldKeys[i]) + QLatin1Char(':')).leftJustified(kKeyWidth);
        // 2 + 10 + 1 = 13: continued lines start under the first character of the value, past the
        // opening quote.
        appendValue(text, registration.values[i], kIndent + kKeyWidth + 1);
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace corvane::regserver
