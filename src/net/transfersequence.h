#pragma once

#include "net/failures.h"
#include "net/transferstate.h"

#include <QList>
#include <QString>

namespace corvane {

// Turns what the transport proves into the states the window shows: the steps rising one at a time,
// none skipped and none repeated, then exactly one of Failed and ResponseCompleted, after which
// nothing more. Each call returns the states to report now, in order.
class TransferSequence
{
public:
    void reset();
    // `step` has just been proved (a step proves those before it); Disconnected also completes
    // the reply. Anything but a step is ignored.
    QList<TransferState> advance(TransferState step);
    QList<TransferState> fail(const TransferFailure &failure);

    bool ended() const { return m_ended; }
    // The failure, once the sequence ended in Failed.
    int code() const { return m_failure.code; }
    QString info() const { return m_failure.info; }

private:
    int m_last = 0;     // the last step reported, 0 before the first
    bool m_ended = false;
    FailureText m_failure;
};

} // namespace corvane
