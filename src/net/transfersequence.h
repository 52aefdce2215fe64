#pragma once

#include "net/transferstate.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>

#include <optional>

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

// Why a request failed, with what the failure text names.
struct TransferFailure
{
    enum Kind {
        InvalidRequest,             // the request cannot be made as given
        NameNotFound,
        ProxyNameNotFound,
        CannotConnect,
        ProxyCannotConnect,
        TimedOut,
        InvalidReply,               // no valid reply head, or a head we cannot trust
        ConnectionAborted,          // cut off inside the reply
        SecureChannelFailed,
        AnswerNotTls,               // an https:// server answered the handshake in something else
        ClosedInHandshake,          // an https:// server closed the connection instead of answering it
        CertificateUntrusted,
        CertificateNameMismatch,
        CertificateDateInvalid,
        ProxyLoginNeeded,           // the proxy asked for a login and the proxy setting has none
        ProxyLoginRefused,          // the proxy refused the proxy setting's login
        Internal,
    };
    TransferFailure(Kind k = Internal, QString subjectText = {}, QString reasonText = {}, int timeSeconds = 0)
        : kind(k), subject(std::move(subjectText)), reason(std::move(reasonText)), seconds(timeSeconds)
    {
    }

    Kind kind;
    QString subject;    // the server, proxy or value the text names
    QString reason;     // the platform's own words, where the text carries them
    int seconds;        // for TimedOut
};

struct FailureText
{
    int code = 0;
    QString info;   // never ends with a full stop: the window adds one
};

// The failure numbers are those WinINet gives for the same faults.
FailureText describeFailure(const TransferFailure &failure);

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

// How one reply ended, as far as the failure number depends on it.
struct ReplyEnd
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool headReceived = false;      // the reply's status line and headers came in
    bool viaProxy = false;
    bool loginGiven = false;        // the proxy setting's login was offered to the proxy
    bool tlsPending = false;        // an https:// request whose TLS handshake had not completed
    bool answerNotTls = false;      // the handshake failed on bytes that are no TLS record
    QList<QSslError::SslError> sslErrors;
};

// Empty when the reply is to be judged by its body, an HTTP error status included.
std::optional<TransferFailure::Kind> failureKind(const ReplyEnd &end);

} // namespace corvane
