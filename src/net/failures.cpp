/*
 * Sorts the end of a network reply into one kind of failure, and words a failure as a number with
 * a sentence for the user. failureKind weighs the socket error against how far the transfer had
 * come: head received, TLS still pending, login given. It returns the kind alone, so the subject,
 * reason and seconds that describeFailure puts into its sentences have to be filled in separately.
 * Neither function keeps any state.
 */
#include "net/failures.h"

#include <algorithm>

namespace corvane {

namespace {

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString secondsText(int seconds)
{
    // Only 1 takes the singular; 0 reads "0 seconds".
    return seconds == 1 ? QStringLiteral("1 second") : QString::number(seconds) + QStringLiteral(" seconds");
}

bool isUntrustedIssuer(QSslError::SslError error)
{
    // Groups the errors that mean the chain does not lead to an accepted authority, broken
    // signatures and an exceeded path length included. Name and date errors are left out because
    // they have kinds of their own; an error in none of these groups, such as a revoked
    // certificate, does not count as untrusted here.
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
    case QSslError::InvalidCaCertificate:
    case QSslError::CertificateSignatureFailed:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::UnableToDecodeIssuerPublicKey:
    case QSslError::PathLengthExceeded:
    case QSslError::CertificateBlacklisted:
        return true;
    default:
        return false;
    }
}

bool isDateProblem(QSslError::SslError error)
{
    // Date fields that cannot be read count the same as dates out of range.
    return error == QSslError::CertificateNotYetValid || error == QSslError::CertificateExpired
        || error == QSslError::InvalidNotBeforeField || error == QSslError::InvalidNotAfterField;
}

} // namespace

FailureText describeFailure(const TransferFailure &f)
{
    // The number alone does not identify the kind: 12157 stands for three of them and 12152 for
    // four, so only the text tells them apart. There is no default label, which lets a compiler
    // warn when a kind added later has no case.
    switch (f.kind) {
    case TransferFailure::InvalidRequest:
        // The reason is the whole message here, so it must read as a full sentence; most other
        // kinds put it after a colon or leave it out.
        return {12005, f.reason};
    case TransferFailure::NameNotFound:
        return {12007, QStringLiteral("The server name ") + quoted(f.subject) + QStringLiteral(" could not be resolved")};
    case TransferFailure::ProxyNameNotFound:
        return {12007, QStringLiteral("The proxy server name ") + quoted(f.subject)
                           + QStringLiteral(" could not be resolved")};
    case TransferFailure::CannotConnect:
        return {12029, QStringLiteral("Cannot connect to the registration server: ") + f.reason};
    case TransferFailure::ProxyCannotConnect:
        return {12029, QStringLiteral("Cannot connect to the proxy server ") + f.subject + QStringLiteral(": ") + f.reason};
    case TransferFailure::TimedOut:
        // The only kind that uses the seconds, so they must be set along with it.
        return {12002, QStringLiteral("The registration server did not answer within ") + secondsText(f.seconds)};
    case TransferFailure::InvalidReply:
        return {12152, QStringLiteral("The server returned an invalid or unrecognized response")};
    case TransferFailure::ConnectionAborted:
        return {12030, QStringLiteral("The connection with the server was terminated abnormally")};
    case TransferFailure::SecureChannelFailed:
        return {12157, QStringLiteral("No secure connection could be made with ") + quoted(f.subject)
                           + QStringLiteral(": ") + f.reason};
    // Here the server did answer, but not in TLS; in ClosedInHandshake it hung up before any reply
    // head came. Both share their opening words with SecureChannelFailed but need no reason from
    // the caller.
    case TransferFailure::AnswerNotTls:
        return {12157, QStringLiteral("No secure connection could be made with ") + quoted(f.subject)
                           + QStringLiteral(": the server's answer is not TLS; it may speak only plain HTTP")};
    case TransferFailure::ClosedInHandshake:
        return {12157, QStringLiteral("No secure connection could be made with ") + quoted(f.subject)
                           + QStringLiteral(": the server closed the connection without answering in TLS; it may "
                                            "speak only plain HTTP")};
    case TransferFailure::CertificateUntrusted:
        return {12045, QStringLiteral("The certificate of ") + quoted(f.subject)
                           + QStringLiteral(" comes from an authority this computer does not trust; an administrator "
                                            "can add a company authority with update-ca-certificates")};
    case TransferFailure::CertificateNameMismatch:
        return {12038, QStringLiteral("The server's certificate is not made out to ") + quoted(f.subject)
                           + QStringLiteral("; check the registration server address")};
    case TransferFailure::CertificateDateInvalid:
        return {12037, QStringLiteral("The certificate of ") + quoted(f.subject)
                           + QStringLiteral(" has expired or is not yet valid; check this computer's date and time")};
    case TransferFailure::ProxyInvalidReply:
        return {12152, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" returned an invalid or unrecognized response")};
    case TransferFailure::ProxyClosed:
        return {12152, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" closed the connection without answering")};
    case TransferFailure::ProxyRefusedTunnel:
        return {12029, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" did not connect to the registration server: ") + f.reason};
    case TransferFailure::ProxyLoginNeeded:
        return {12015, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" asks for a user name and password, and none was given")};
    case TransferFailure::ProxyLoginRefused:
        return {12014, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" did not accept the user name and password")};
    case TransferFailure::ProxyLoginUnreadable:
        return {12152, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" sent a login request that cannot be read")};
    case TransferFailure::ProxyLoginUnsupported:
        return {12015, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" asks for a kind of login this program cannot give: ") + f.reason};
    case TransferFailure::ProxyKerberosFailed:
        return {12015, QStringLiteral("The proxy server ") + f.subject
                           + QStringLiteral(" asks for a Kerberos login, and there is no ticket it accepts: ")
                           + f.reason};
    // Leaves the switch for the general text below, which also catches a value that matches no
    // case.
    case TransferFailure::Internal:
        break;
    }
    // A given reason replaces the general sentence rather than being added to it.
    return {12004, f.reason.isEmpty() ? QStringLiteral("An internal error occurred") : f.reason};
}

TransferFailure::Kind failureKind(const ReplyEnd &end)
{
    using Kind = TransferFailure::Kind;
    using S = QAbstractSocket;
    // Some kinds, such as ProxyRefusedTunnel, ProxyClosed and ProxyKerberosFailed, are never
    // chosen here, because no socket error in this switch leads to them.
    switch (end.error) {
    case S::ConnectionRefusedError:
        return Kind::CannotConnect;
    case S::RemoteHostClosedError:
        // Closed during the TLS handshake: what a plain-HTTP server does with a handshake it cannot read.
        if (end.tlsPending && !end.headReceived)
            return Kind::ClosedInHandshake;
        // Once the head has arrived, a close cuts off a reply that had begun; before that there
        // was no reply at all, which counts as an invalid one.
        return end.headReceived ? Kind::ConnectionAborted : Kind::InvalidReply;
    case S::HostNotFoundError:
        return Kind::NameNotFound;
    case S::SocketTimeoutError:
    case S::ProxyConnectionTimeoutError:
        return Kind::TimedOut;
    case S::SslHandshakeFailedError: {
        // One handshake can report several errors, and the order of the tests picks the one to
        // show: issuer, then name, then date. A self-signed certificate that has also expired is
        // therefore reported as untrusted, not as a date problem.
        const QList<QSslError::SslError> &e = end.sslErrors;
        if (std::any_of(e.cbegin(), e.cend(), isUntrustedIssuer))
            return Kind::CertificateUntrusted;
        if (e.contains(QSslError::HostNameMismatch))
            return Kind::CertificateNameMismatch;
        if (std::any_of(e.cbegin(), e.cend(), isDateProblem))
            return Kind::CertificateDateInvalid;
        // Reached when the list is empty or holds none of the errors above; the flag then
        // separates a server that answered in something other than TLS from any other handshake
        // failure.
        return end.answerNotTls ? Kind::AnswerNotTls : Kind::SecureChannelFailed;
    }
    case S::SslInternalError:
    case S::SslInvalidUserDataError:
        return Kind::SecureChannelFailed;
    case S::ProxyConnectionRefusedError:
    // A proxy that closes the connection at this stage is reported like one that refuses it, not
    // as ProxyClosed.
    case S::ProxyConnectionClosedError:
        return Kind::ProxyCannotConnect;
    case S::ProxyNotFoundError:
        return Kind::ProxyNameNotFound;
    case S::ProxyProtocolError:
        return Kind::ProxyInvalidReply;
    case S::ProxyAuthenticationRequiredError:
        // The same socket error covers both cases; only whether a login had been sent tells a
        // refused one from a missing one.
        return end.loginGiven ? Kind::ProxyLoginRefused : Kind::ProxyLoginNeeded;
    case S::NetworkError:
    case S::TemporaryError:
    case S::SocketAccessError:
    case S::SocketResourceError:
    case S::AddressInUseError:
    case S::SocketAddressNotAvailableError:
    case S::UnknownSocketError:
        // These errors do not say when they struck, so the head decides: with it the connection
        // had worked and then broke, without it the server is reported as not reached.
        return end.headReceived ? Kind::ConnectionAborted : Kind::CannotConnect;
    default:
        // Any socket error not listed above ends here and is shown under 12004.
        return Kind::Internal;
    }
}

} // namespace corvane
