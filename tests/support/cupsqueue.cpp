/*
 * Runs command-line programs for the printing tests and reads back what CUPS did. Job queries go
 * through run() and parse lpstat's output. New files are found by comparing two snapshots of a
 * folder, pdfsIn() before printing and newPdfs() after it.
 */
#include "cupsqueue.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace corvane::test {

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // This is also false when the program cannot be started. Either way exitCode keeps its default
    // of -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = u"%1 did not finish: %2"_s.arg(program, process.errorString());
        return result;
    }
    // After a crash exitCode() means nothing, so -1 stands for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QMap<QString, QDateTime> pdfsIn(const QString &folder)
{
    QMap<QString, QDateTime> pdfs;
    const QFileInfoList files = QDir(folder).entryInfoList({u"*.pdf"_s}, QDir::Files);
    for (const QFileInfo &file : files)
        pdfs.insert(file.absoluteFilePath(), file.lastModified());
    return pdfs;
}

QStringList newPdfs(const QMap<QString, QDateTime> &before, const QString &folder)
{
    QStringList added;
    const QMap<QString, QDateTime> now = pdfsIn(folder);
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A path missing from before yields an invalid time, so new and rewritten files pass the
        // same test.
        if (before.value(it.key()) != it.value())
            added.append(it.key());
    }
    return added;
}

QSet<QString> jobs()
{
    QSet<QString> ids;
    const Run listed = run(u"lpstat"_s, {u"-W"_s, u"all"_s, u"-o"_s});
    for (const QString &line : listed.out.split(u'\n', Qt::SkipEmptyParts))
        ids.insert(line.section(u' ', 0, 0));
    return ids;
}

bool queueEmpty()
{
    const Run jobs = run(u"lpstat"_s, {u"-o"_s});
    // A failing lpstat counts as not empty, so that missing output is not taken for missing jobs.
    return jobs.exitCode == 0 && jobs.out.trimmed().isEmpty();
}

QStringList visibleText(const QStringList &lines)
{
    QStringList visible;
    for (const QString &line : lines) {
        const QString simplified = line.simplified();
        if (!simplified.isEmpty())
            visible.append(simplified);
    }
    return visible;
}

PdfQueue::PdfQueue()
{
    m_pdfFolder = qEnvironmentVariable("CORVANE_PDF_FOLDER");
    m_unavailable = qEnvironmentVariable("CORVANE_CUPS_UNAVAILABLE");
    // A reason given by the environment wins; otherwise both the folder and CUPS_SERVER must be
    // set.
    if (m_unavailable.isEmpty() && (m_pdfFolder.isEmpty() || qEnvironmentVariableIsEmpty("CUPS_SERVER")))
        m_unavailable = u"not started by scripts/cups-pdf-printer run"_s;
    m_ready = m_unavailable.isEmpty();
}

} // namespace corvane::test
