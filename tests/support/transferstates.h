#pragma once

#include "net/transferstate.h"

#include <QList>
#include <QVariant>

namespace corvane::test {

// Every state of an exchange that ends with the reply complete, in order.
inline const QList<TransferState> &completeExchange()
{
    using S = TransferState;
    static const QList<TransferState> states = {
        S::Resolving,  S::Resolved,         S::Connecting,    S::Connected,    S::Requesting,       S::RequestSent,
        S::Receiving,  S::ResponseReceived, S::Disconnecting, S::Disconnected, S::ResponseCompleted,
    };
    return states;
}

// The state carried by one signal a QSignalSpy caught on StateChanged.
inline TransferState stateOf(const QList<QVariant> &signal)
{
    return signal.first().value<TransferState>();
}

} // namespace corvane::test
