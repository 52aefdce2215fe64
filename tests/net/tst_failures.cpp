// Which failure a connection's end is: the states of the connection, the proxy and TLS that decide it.
#include "net/failures.h"

#include <QTest>

using namespace corvane;

// Checks how failureKind() turns the end of a connection into one failure kind, with no socket
// opened. failureKind_data() builds ReplyEnd values by hand through three lambdas, each setting
// the fields its group of rows depends on and leaving the rest at their defaults. Qt Test then
// runs the failureKind() slot once for each row and compares the result. The metatype declaration
// is what lets a ReplyEnd travel through a test data column.
Q_DECLARE_METATYPE(corvane::ReplyEnd)

class TestFailures : public QObject
{
    Q_OBJECT

private slots:
    void failureKind_data();
    void failureKind();
};

void TestFailures::failureKind_data()
{
    // Names and types here must match the QFETCH calls in failureKind(). The kind travels as an
    // int, so the enum needs no metatype of its own.
    QTest::addColumn<ReplyEnd>("end");
    QTest::addColumn<int>("kind");

    using N = QAbstractSocket;
    using K = TransferFailure;
    const auto row = [](const char *name, N::SocketError error, bool head, bool login, int kind) {
        ReplyEnd end;
        end.error = error;
        end.headReceived = head;
        end.loginGiven = login;
        QTest::addRow("%s", name) << end << kind;
    };
    row("refused", N::ConnectionRefusedError, false, false, K::CannotConnect);
    row("closed before the head", N::RemoteHostClosedError, false, false, K::InvalidReply);
    // Same socket error as the row above: headReceived alone moves the result from InvalidReply to
    // ConnectionAborted.
    row("closed inside the body", N::RemoteHostClosedError, true, false, K::ConnectionAborted);
    row("name not found", N::HostNotFoundError, false, false, K::NameNotFound);
    row("socket time-out", N::SocketTimeoutError, false, false, K::TimedOut);
    row("network unreachable", N::NetworkError, false, false, K::CannotConnect);
    row("network lost inside the body", N::NetworkError, true, false, K::ConnectionAborted);
    row("proxy refused the connection", N::ProxyConnectionRefusedError, false, false, K::ProxyCannotConnect);
    // Counts as a failure to reach the proxy, like a refused connection, and not as the separate
    // ProxyClosed kind.
    row("proxy closed the connection", N::ProxyConnectionClosedError, false, false, K::ProxyCannotConnect);
    row("proxy name not found", N::ProxyNotFoundError, false, false, K::ProxyNameNotFound);
    row("proxy speaks no SOCKS", N::ProxyProtocolError, false, false, K::ProxyInvalidReply);
    row("proxy asks for a login, none in the setting", N::ProxyAuthenticationRequiredError, false, false,
        K::ProxyLoginNeeded);
    // Differs from the row above only in loginGiven, which separates a missing login from a
    // refused one.
    row("proxy refuses the setting's login", N::ProxyAuthenticationRequiredError, false, true, K::ProxyLoginRefused);
    row("an operation the socket cannot do", N::UnsupportedSocketOperationError, false, false, K::Internal);

    // The handshake, judged by the certificate errors seen.
    const auto tls = [](const char *name, const QList<QSslError::SslError> &errors, int kind) {
        ReplyEnd end;
        end.error = N::SslHandshakeFailedError;
        end.sslErrors = errors;
        QTest::addRow("%s", name) << end << kind;
    };
    tls("unknown authority", {QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToVerifyFirstCertificate},
        K::CertificateUntrusted);
    tls("self-signed", {QSslError::SelfSignedCertificate}, K::CertificateUntrusted);
    tls("wrong name", {QSslError::HostNameMismatch}, K::CertificateNameMismatch);
    tls("expired", {QSslError::CertificateExpired}, K::CertificateDateInvalid);
    tls("not yet valid", {QSslError::CertificateNotYetValid}, K::CertificateDateInvalid);
    // The name error stands first in the list, yet the authority decides: the result follows a
    // ranking, not the order in which errors were seen.
    tls("untrusted and for another name: the authority first", {QSslError::HostNameMismatch, QSslError::SelfSignedCertificate},
        K::CertificateUntrusted);
    // With the row above this fixes the ranking as authority, then name, then date.
    tls("expired and for another name: the name first", {QSslError::CertificateExpired, QSslError::HostNameMismatch},
        K::CertificateNameMismatch);
    tls("no certificate error: the handshake itself", {}, K::SecureChannelFailed);

    // An https:// server that does not speak TLS.
    const auto notTls = [](const char *name, N::SocketError error, bool tlsPending, bool head, bool answerNotTls,
                           const QList<QSslError::SslError> &errors, int kind) {
        ReplyEnd end;
        end.error = error;
        end.tlsPending = tlsPending;
        end.headReceived = head;
        end.answerNotTls = answerNotTls;
        end.sslErrors = errors;
        QTest::addRow("%s", name) << end << kind;
    };
    // tlsPending makes this ClosedInHandshake; the same error with it false gives InvalidReply
    // further down.
    notTls("closed during the handshake", N::RemoteHostClosedError, true, false, false, {}, K::ClosedInHandshake);
    notTls("answered the handshake in plain text", N::SslHandshakeFailedError, true, false, true, {}, K::AnswerNotTls);
    notTls("a handshake that failed in TLS", N::SslHandshakeFailedError, true, false, false, {}, K::SecureChannelFailed);
    // answerNotTls is set as well, but a certificate error outranks it.
    notTls("a certificate problem comes first", N::SslHandshakeFailedError, true, false, true,
           {QSslError::CertificateExpired}, K::CertificateDateInvalid);
    notTls("closed before the head, TLS up", N::RemoteHostClosedError, false, false, false, {}, K::InvalidReply);
    notTls("closed inside the body, TLS up", N::RemoteHostClosedError, false, true, false, {}, K::ConnectionAborted);
}

void TestFailures::failureKind()
{
    QFETCH(ReplyEnd, end);
    QFETCH(int, kind);
    // The namespace is needed: inside this class a plain failureKind would name the test slot
    // itself.
    QCOMPARE(int(corvane::failureKind(end)), kind);
}

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
