/*
 * Turns a PEM certificate file and a key file into a Qt TLS server configuration, tries it out and
 * describes it for the log. The three public functions share no state: the configuration that
 * loading fills in is what the other two take as input. Loading catches unreadable files and
 * unparsable PEM, but it does not compare the key with the certificate, so the trial handshake has
 * to follow it to find a mismatch. Failures come back as false plus a sentence in error.
 */
#include "tls.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace corvane::regserver {

namespace {

// Fails just when the file cannot be opened. An empty file still returns true, and the caller then
// reports it as holding no PEM data.
bool readFile(const QString &path, QByteArray &out, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Certificates and keys are small; anything larger is not one.
    out = file.read(1024 * 1024);
    return true;
}

} // namespace

bool loadTlsConfiguration(const QString &certificatePath, const QString &keyPath, QSslConfiguration &out,
                          QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("this Qt has no TLS backend");
        return false;
    }
    QByteArray certificateBytes;
    QByteArray keyBytes;
    // The certificate is read first and the key is skipped if that fails, so error names the first
    // file that could not be opened.
    if (!readFile(certificatePath, certificateBytes, error) || !readFile(keyPath, keyBytes, error))
        return false;

    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateBytes, QSsl::Pem);
    if (chain.isEmpty() || chain.constFirst().isNull()) {
        error = QStringLiteral("%1 holds no PEM certificate").arg(certificatePath);
        return false;
    }
    QSslKey key;
    // QSslKey has to be told the algorithm and yields a null key when the data does not fit, so
    // each one is tried in turn. For an EC key the RSA attempt is null, the EC attempt succeeds
    // and DSA is never tried.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyBytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        error = QStringLiteral("%1 holds no PEM private key that can be read without a passphrase").arg(keyPath);
        return false;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::SecureProtocols);
    // Clients are not asked for certificates.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Assigned after every check has passed, so a failed load leaves the caller's out as it was.
    out = configuration;
    return true;
}

namespace {

// What OpenSSL's security level on this system would refuse, in words; empty when nothing is.
// Debian's default level asks for keys of at least 2048 bits (224 for elliptic curves) and no
// SHA-1 or MD5 signatures.
QString weakness(const QSslConfiguration &configuration)
{
    const QSslKey key = configuration.privateKey();
    const bool finiteField = key.algorithm() == QSsl::Rsa || key.algorithm() == QSsl::Dsa || key.algorithm() == QSsl::Dh;
    if (finiteField && key.length() < 2048)
        return QStringLiteral("the key has %1 bits; OpenSSL here takes no fewer than 2048").arg(key.length());
    if (key.algorithm() == QSsl::Ec && key.length() < 224)
        return QStringLiteral("the key has %1 bits; OpenSSL here takes no fewer than 224 for elliptic curves").arg(key.length());
    // Searches the text dump of the certificate; the outer group captures the whole algorithm
    // name, such as sha1WithRSAEncryption, for the message.
    static const QRegularExpression weakSignature(QStringLiteral("Signature Algorithm: *(\\S*(sha1|md5|md4|md2)\\S*)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // Intermediates are examined too, and the first match in chain order is the one named.
    for (const QSslCertificate &certificate : configuration.localCertificateChain()) {
        const QRegularExpressionMatch match = weakSignature.match(certificate.toText());
        if (match.hasMatch())
            return QStringLiteral("the certificate for \"%1\" is signed with %2, which OpenSSL here refuses")
                .arg(certificate.subjectDisplayName(), match.captured(1));
    }
    return {};
}

} // namespace

bool checkTlsConfiguration(const QSslConfiguration &configuration, QString &error, int timeoutMs)
{
    QSslServer listener;
    listener.setSslConfiguration(configuration);
    // Port 0 lets the system choose a free port, which the client below reads back through
    // serverPort().
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        error = QStringLiteral("cannot try the certificate: %1").arg(listener.errorString());
        return false;
    }
    QEventLoop loop;
    // Tells the two ways out of the loop apart: both handlers set it before quitting, whereas the
    // timer just quits, leaving it false.
    bool done = false;
    QString serverError;
    // QSslServer announces a connection once its encryption is established, so this signal means
    // the handshake succeeded on the server side.
    QObject::connect(&listener, &QSslServer::pendingConnectionAvailable, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(&listener, &QSslServer::errorOccurred, &loop, [&](QSslSocket *socket, QAbstractSocket::SocketError) {
        serverError = socket->errorString();
        done = true;
        loop.quit();
    });

    // The client only has to get through the handshake: it trusts whatever it is shown.
    QSslSocket client;
    QSslConfiguration clientConfiguration = QSslConfiguration::defaultConfiguration();
    clientConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.setSslConfiguration(clientConfiguration);
    // Returns at once; both ends of the handshake make progress inside loop.exec(), in this same
    // thread.
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done) {
        error = QStringLiteral("a trial TLS handshake with the certificate did not finish");
        return false;
    }
    if (!serverError.isEmpty()) {
        // Asked before blaming a mismatch, because a key or signature that OpenSSL refuses also
        // ends in a server error even when key and certificate belong together.
        if (const QString weak = weakness(configuration); !weak.isEmpty()) {
            error = QStringLiteral("%1 (%2)").arg(weak, serverError.trimmed());
            return false;
        }
        error = QStringLiteral("the certificate and key do not work together; is the key the certificate's? (%1)")
                    .arg(serverError.trimmed());
        return false;
    }
    return true;
}

QString describeCertificate(const QSslConfiguration &configuration)
{
    const QSslCertificate certificate = configuration.localCertificate();
    const QString subject = certificate.subjectDisplayName();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString text = QStringLiteral("serving HTTPS with the certificate for \"%1\", valid until %2")
                       .arg(subject, certificate.expiryDate().toUTC().toString(Qt::ISODate));
    // Expiry is tested first, so at most one remark is added. The dates compare as instants; the
    // conversion to UTC above just affects the printed text.
    if (certificate.expiryDate() < now)
        text += QStringLiteral(" (expired: clients that check it will refuse it)");
    else if (certificate.effectiveDate() > now)
        text += QStringLiteral(" (not valid yet: clients that check it will refuse it)");
    return text;
}

} // namespace corvane::regserver
