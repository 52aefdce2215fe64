#pragma once

// Why a request failed: the kinds of failure, which one a reply's end is, and the number and
// text each gives.

#include <QAbstractSocket>
#include <QList>
#include <QSslError>
#include <QString>

namespace corvane {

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
        ProxyInvalidReply,          // the proxy's answer is not HTTP
        ProxyClosed,                // the proxy closed the connection without answering
        ProxyRefusedTunnel,         // the proxy would not open a tunnel to the server
        ProxyLoginNeeded,           // the proxy asked for a login and none was given
        ProxyLoginRefused,          // the proxy refused the login given
        ProxyLoginUnreadable,       // the proxy's login request cannot be read
        ProxyLoginUnsupported,      // the proxy asks only for kinds of login we cannot give
        ProxyKerberosFailed,        // the proxy asks only for Kerberos, and there is no ticket it takes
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

// How the connection ended, where it ended in a fault.
struct ReplyEnd
{
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    bool headReceived = false;      // the reply's status line and headers came in
    bool loginGiven = false;        // the proxy setting's login was offered to a SOCKS proxy
    bool tlsPending = false;        // an https:// request whose TLS handshake had not completed
    bool answerNotTls = false;      // the handshake failed on bytes that are no TLS record
    QList<QSslError::SslError> sslErrors;
};

TransferFailure::Kind failureKind(const ReplyEnd &end);

} // namespace corvane
