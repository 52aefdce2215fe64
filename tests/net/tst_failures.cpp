// Which failure a reply's end is: the states of the connection, the proxy and TLS that decide it.
#include "net/failures.h"

#include <QTest>

using namespace corvane;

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
    QTest::addColumn<ReplyEnd>("end");
    QTest::addColumn<int>("kind");      // -1: the reply is judged by its body

    using N = QNetworkReply;
    using K = TransferFailure;
    const auto row = [](const char *name, N::NetworkError error, bool head, bool proxy, bool login, int kind) {
        ReplyEnd end;
        end.error = error;
        end.headReceived = head;
        end.viaProxy = proxy;
        end.loginGiven = login;
        QTest::addRow("%s", name) << end << kind;
    };
    row("no error", N::NoError, true, false, false, -1);
    row("HTTP 500", N::InternalServerError, true, false, false, -1);
    row("HTTP 404", N::ContentNotFoundError, true, false, false, -1);
    row("HTTP 400", N::ProtocolInvalidOperationError, true, false, false, -1);
    row("HTTP 401 from the server", N::AuthenticationRequiredError, true, false, false, -1);
    row("HTTP 407 from a server that is no proxy", N::ProxyAuthenticationRequiredError, true, false, false, -1);
    row("an HTTP status error without a head", N::InternalServerError, false, false, false, K::InvalidReply);
    row("refused", N::ConnectionRefusedError, false, false, false, K::CannotConnect);
    row("closed before the head", N::RemoteHostClosedError, false, false, false, K::InvalidReply);
    row("closed inside the body", N::RemoteHostClosedError, true, false, false, K::ConnectionAborted);
    row("a second send was refused, no head yet", N::ContentReSendError, false, false, false, K::InvalidReply);
    row("a second send was refused inside the reply", N::ContentReSendError, true, false, false, K::ConnectionAborted);
    row("not HTTP", N::ProtocolFailure, false, false, false, K::InvalidReply);
    row("name not found", N::HostNotFoundError, false, false, false, K::NameNotFound);
    row("socket time-out", N::TimeoutError, false, false, false, K::TimedOut);
    row("network unreachable", N::UnknownNetworkError, false, false, false, K::CannotConnect);
    row("network lost inside the body", N::UnknownNetworkError, true, false, false, K::ConnectionAborted);
    row("proxy refused the connection", N::ProxyConnectionRefusedError, false, true, false, K::ProxyCannotConnect);
    row("proxy name not found", N::ProxyNotFoundError, false, true, false, K::ProxyNameNotFound);
    row("proxy asks for a login, none in the setting", N::ProxyAuthenticationRequiredError, true, true, false,
        K::ProxyLoginNeeded);
    row("proxy refuses the setting's login", N::ProxyAuthenticationRequiredError, true, true, true,
        K::ProxyLoginRefused);
    row("our own abort", N::OperationCanceledError, false, false, false, K::Internal);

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
    tls("untrusted and for another name: the authority first", {QSslError::HostNameMismatch, QSslError::SelfSignedCertificate},
        K::CertificateUntrusted);
    tls("expired and for another name: the name first", {QSslError::CertificateExpired, QSslError::HostNameMismatch},
        K::CertificateNameMismatch);
    tls("no certificate error: the handshake itself", {}, K::SecureChannelFailed);

    // An https:// server that does not speak TLS.
    const auto notTls = [](const char *name, N::NetworkError error, bool tlsPending, bool head, bool answerNotTls,
                           const QList<QSslError::SslError> &errors, int kind) {
        ReplyEnd end;
        end.error = error;
        end.tlsPending = tlsPending;
        end.headReceived = head;
        end.answerNotTls = answerNotTls;
        end.sslErrors = errors;
        QTest::addRow("%s", name) << end << kind;
    };
    notTls("closed during the handshake", N::RemoteHostClosedError, true, false, false, {}, K::ClosedInHandshake);
    notTls("answered the handshake in plain text", N::SslHandshakeFailedError, true, false, true, {}, K::AnswerNotTls);
    notTls("a handshake that failed in TLS", N::SslHandshakeFailedError, true, false, false, {}, K::SecureChannelFailed);
    notTls("a certificate problem comes first", N::SslHandshakeFailedError, true, false, true,
           {QSslError::CertificateExpired}, K::CertificateDateInvalid);
    notTls("closed before the head, TLS up", N::RemoteHostClosedError, false, false, false, {}, K::InvalidReply);
    notTls("closed inside the body, TLS up", N::RemoteHostClosedError, false, true, false, {}, K::ConnectionAborted);
}

void TestFailures::failureKind()
{
    QFETCH(ReplyEnd, end);
    QFETCH(int, kind);
    const std::optional<TransferFailure::Kind> actual = corvane::failureKind(end);
    QCOMPARE(actual ? int(*actual) : -1, kind);
}

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
