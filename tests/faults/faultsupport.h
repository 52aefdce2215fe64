#pragma once

// Small helpers the fault suites share: memory use, a ticking timer that notices a stalled
// window, and what a sane window looks like.

#include "core/identity.h"
#include "core/fields.h"
#include "registerprobe.h"
#include "testfiles.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <ctime>

namespace corvane::test {

// The first number after `key` in a /proc/self file, or -1.
inline qint64 procFigure(const QString &file, const QByteArray &key)
{
    QFile proc(file);
    if (!proc.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : proc.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resident memory of this process in KiB.
inline qint64 residentKiB()
{
    return procFigure(QStringLiteral("/proc/self/status"), "VmRSS:");
}

// Bytes this process has taken through read() and its kin so far: a count of work done that no
// load on the machine changes.
inline qint64 bytesReadSoFar()
{
    return procFigure(QStringLiteral("/proc/self/io"), "rchar:");
}

// Ticks every 20 ms on the window's thread and remembers the most CPU time that thread spent
// between two ticks: work that keeps the event loop from turning shows here. CPU time of the
// thread, not the clock: a busy machine that leaves the thread waiting for a core does not count,
// so the bound holds under load. (scripts/bench measures the wall-clock gap.)
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = threadCpuMs();
            m_longestBusy = qMax(m_longestBusy, now - m_last);
            m_last = now;
            ++m_ticks;
        });
    }
    void start()
    {
        m_last = threadCpuMs();
        m_timer.start();
    }
    // The stretch still open counts too: a stall at the very end must not hide.
    qint64 longestBusyMs() const { return qMax(m_longestBusy, threadCpuMs() - m_last); }
    int ticks() const { return m_ticks; }
    void stop() { m_timer.stop(); }

private:
    static qint64 threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longestBusy = 0;
    int m_ticks = 0;
};

// No half of a surrogate pair anywhere: such a text could not be saved as it is shown.
inline bool wholeCharacters(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return false;
    }
    return true;
}

// What the window shows of the record.
struct Shown
{
    QStringList boxes;
    QString app;
    QList<int> lists;
    QString product;
    bool operator==(const Shown &) const = default;
};

inline Shown shown(const RegisterProbe &w)
{
    Shown s;
    for (const QLineEdit *box : w.txtRegInfo)
        s.boxes << box->text();
    s.app = w.txtApp->toPlainText();
    s.lists = {w.cboSoftware->currentIndex(), w.cboWinVer->currentIndex(), w.cboHMIVer->currentIndex(),
               w.cboPLC->currentIndex()};
    s.product = w.SWName();
    return s;
}

// A start-up result the window can live with, whatever it was fed.
inline void checkSane(const RegisterProbe &w)
{
    for (int i = 0; i < kFieldCount; ++i) {
        const QString text = w.txtRegInfo[size_t(i)]->text();
        QVERIFY2(text.size() <= fieldLimit(i), qPrintable(QString::number(i)));
        QVERIFY2(wholeCharacters(text), qPrintable(QString::number(i)));
    }
    QVERIFY(w.txtApp->toPlainText().size() <= kAppLimit);
    QVERIFY(wholeCharacters(w.txtApp->toPlainText()));
    QVERIFY(w.SW_ID().size() <= 1);
    QCOMPARE(w.SWName(), productName(w.SW_ID()));
    QCOMPARE(w.cboSoftware->currentIndex(), productPosition(w.SW_ID()));
    QCOMPARE(w.Title(), w.SWName() + QStringLiteral(" Registration"));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Register Corvane' ") + w.SWName());
    QVERIFY(w.outerHeightTwips() == 6180 || w.outerHeightTwips() == 8580);
    for (const QComboBox *list : {w.cboWinVer, w.cboHMIVer, w.cboPLC})
        QVERIFY(list->currentIndex() >= -1 && list->currentIndex() < qMax(1, list->count()));
}

} // namespace corvane::test
