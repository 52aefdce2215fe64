#pragma once

// A real CUPS scheduler with a cups-pdf queue as the default printer, for the printing tests:
// a private one that `scripts/cups-pdf-printer run` starts for each test (see tests/CMakeLists.txt),
// so the machine's own scheduler and default printer are never touched.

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
// Each PDF with its modification time, so a file written again counts as new.
QMap<QString, QDateTime> pdfsIn(const QString &folder);
QStringList newPdfs(const QMap<QString, QDateTime> &before, const QString &folder);
// Every job the scheduler knows of, finished or not ("CorvanePDF-12", ...).
QSet<QString> jobs();
bool queueEmpty();
// pdftotext collapses runs of blanks and cannot show empty lines; compare what survives.
QStringList visibleText(const QStringList &lines);

// The private scheduler this test was started with (CUPS_SERVER, CORVANE_PDF_FOLDER), or why
// there is none (CORVANE_CUPS_UNAVAILABLE: not root).
class PdfQueue
{
public:
    PdfQueue();
    bool ready() const { return m_ready; }
    QString unavailable() const { return m_unavailable; }
    QString pdfFolder() const { return m_pdfFolder; }

private:
    bool m_ready = false;
    QString m_unavailable;
    QString m_pdfFolder;
};

} // namespace corvane::test
