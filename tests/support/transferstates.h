#pragma once

#include "net/internettransfer.h"
#include "net/requestbody.h"
#include "net/transferstate.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>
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

// Posts a small form to `url` and appends every state the transfer delivers to `states` until its
// end (11 or 12), then waits a little longer so that a state after the end is caught too. A failed
// check returns at once: callers go on only if !QTest::currentTestFailed().
inline void postToEnd(InternetTransfer &transfer, const QString &url, QList<TransferState> &states,
                      int timeoutMs)
{
    QSignalSpy spy(&transfer, &InternetTransfer::StateChanged);
    QVERIFY(transfer.Execute(url, QStringLiteral("POST"), "Name=Ann+Lee", QLatin1String(kRequestHeader)));
    const auto ended = [&] {
        for (; !spy.isEmpty(); spy.removeFirst())
            states << stateOf(spy.first());
        return !states.isEmpty() && isTransferEnd(states.last());
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), timeoutMs);
    QTest::qWait(100);
    ended();
}

} // namespace corvane::test
