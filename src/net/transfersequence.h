#pragma once

#include "net/failures.h"
#include "net/transferstate.h"

#include <QList>
#include <QString>

namespace corvane {

// What the transport reports about one request. Each event is the first proof of a step, and
// stands for the state it proves.
enum class TransportEvent {
    LookupStarted = int(TransferState::Resolving),  // looking up the server's (or the proxy's) name
    LookupDone = int(TransferState::Resolved),
    ConnectStarted = int(TransferState::Connecting),
    Connected = int(TransferState::Connected),      // TLS is up, or request bytes are being accepted
    Sending = int(TransferState::Requesting),       // request bytes go out
    RequestSent = int(TransferState::RequestSent),  // the whole request is out
    ReplyStarted = int(TransferState::Receiving),   // the reply's head or body bytes come in
    ReplyReceived = int(TransferState::ResponseReceived),  // the body is in, or as much of it as is kept
    Disconnecting = int(TransferState::Disconnecting),
    Disconnected = int(TransferState::Disconnected),  // followed by the end state ResponseCompleted
};

// Turns transport events into the states the window shows: the steps rising one at a time, none
// skipped and none repeated, then exactly one of Failed and ResponseCompleted, after which nothing
// more. Each call returns the states to report now, in order.
class TransferSequence
{
public:
    void reset();
    QList<TransferState> advance(TransportEvent event);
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
