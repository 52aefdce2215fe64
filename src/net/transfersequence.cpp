#include "net/transfersequence.h"

namespace corvane {

void TransferSequence::reset()
{
    m_last = 0;
    m_ended = false;
    m_failure = {};
}

QList<TransferState> TransferSequence::advance(TransferState step)
{
    QList<TransferState> states;
    if (m_ended || !isTransferStep(step))
        return states;
    const int target = int(step);
    while (m_last < target)
        states.append(TransferState(++m_last));
    if (step == TransferState::Disconnected) {
        m_ended = true;
        states.append(TransferState::ResponseCompleted);
    }
    return states;
}

QList<TransferState> TransferSequence::fail(const TransferFailure &failure)
{
    if (m_ended)
        return {};
    m_ended = true;
    m_failure = describeFailure(failure);
    // A reason in the platform's words may end in a full stop; the window adds its own.
    while (m_failure.info.endsWith(u'.'))
        m_failure.info.chop(1);
    return {TransferState::Failed};
}

} // namespace corvane
