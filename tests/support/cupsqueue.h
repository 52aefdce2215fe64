#pragma once

// A real CUPS scheduler with a cups-pdf queue as the default printer, for the printing tests.

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane::test {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments);
// scripts/cups-pdf-printer start|stop|status
Run queueScript(const QString &command);
// Each PDF with its modification time, so a file written again counts as new.
QMap<QString, QDateTime> pdfsIn(const QString &folder);
QStringList newPdfs(const QMap<QString, QDateTime> &before, const QString &folder);
// Every job the scheduler knows of, finished or not ("CorvanePDF-12", ...).
QSet<QString> jobs();
bool queueEmpty();
// pdftotext collapses runs of blanks and cannot show empty lines; compare what survives.
QStringList visibleText(const QStringList &lines);

// Starts the queue unless it already runs; stops it again in the destructor only if it started it.
class PdfQueue
{
public:
    PdfQueue();
    ~PdfQueue();
    bool ready() const { return m_ready; }
    QString error() const { return m_error; }
    QString pdfFolder() const { return m_pdfFolder; }

private:
    bool m_ready = false;
    bool m_stop = false;
    QString m_error;
    QString m_pdfFolder;
};

} // namespace corvane::test
