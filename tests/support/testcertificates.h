#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// Certificates made with openssl for one test run, in a temporary folder: a test authority and
// server certificates signed by it, plus the faulty kinds a client must refuse.
class TestCertificates
{
public:
    enum Kind {
        Good,               // for 127.0.0.1, localhost and the extra name, from the test authority
        WrongName,          // from the test authority, for other.example only
        Expired,            // from the test authority, its validity over
        UnknownAuthority,   // like Good, but from an authority nobody trusts
        SelfSigned,         // like Good, signing itself
    };

    // `extraName`: a further host name the good certificates are made out to.
    bool create(const QString &extraName);
    QString error() const { return m_error; }

    QSslCertificate certificate(Kind kind) const;
    QSslKey key() const;
    // A folder laid out as update-ca-certificates lays out /etc/ssl/certs: the test authority's
    // PEM file and its hash link.
    QString trustedStore() const { return m_dir.filePath(QStringLiteral("store")); }

private:
    bool run(const QStringList &arguments);
    QTemporaryDir m_dir;
    QString m_error;
};

// Gives this process a mount namespace of its own, so that what it mounts is seen by nobody else
// and vanishes with it. Root may do this; anyone else through a user namespace where that is
// allowed. Call first thing in main(), while the process has a single thread.
bool enterPrivateMountNamespace(QString *error);

// Shows `folder` at /etc/ssl/certs, the store the program's TLS library reads, for this process
// alone (after enterPrivateMountNamespace).
bool replaceSystemCertificates(const QString &folder, QString *error);

} // namespace corvane::test

// main() of a test without windows whose object takes the reason the private mount namespace could
// not be had (empty when it could). The namespace comes first, before any thread exists: unshare
// refuses a process with more than one.
#define CORVANE_CORE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        QString isolationError; \
        corvane::test::enterPrivateMountNamespace(&isolationError); \
        QCoreApplication app(argc, argv); \
        TestObject test(isolationError); \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }
