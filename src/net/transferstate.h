#pragma once

#include <QMetaType>

namespace corvane {

// The steps of one request as the transfer reports them, numbered as the window counts them:
// 1 to 10 rise one at a time, then exactly one of Failed (11) and ResponseCompleted (12) ends it.
enum class TransferState {
    Resolving = 1,      // looking up the server's name
    Resolved,           // name found
    Connecting,
    Connected,
    Requesting,         // sending the request
    RequestSent,
    Receiving,          // receiving the reply
    ResponseReceived,
    Disconnecting,
    Disconnected,
    Failed,
    ResponseCompleted,  // the reply is complete
};

// The steps before the end, each with its status line.
constexpr bool isTransferStep(TransferState state)
{
    return state >= TransferState::Resolving && state <= TransferState::Disconnected;
}

constexpr bool isTransferEnd(TransferState state)
{
    return state == TransferState::Failed || state == TransferState::ResponseCompleted;
}

// How far the progress bar reaches: the state's number over 12, in single precision, so the last
// state fills it.
constexpr float progressFraction(TransferState state)
{
    return float(int(state)) / float(int(TransferState::ResponseCompleted));
}

} // namespace corvane

Q_DECLARE_METATYPE(corvane::TransferState)
