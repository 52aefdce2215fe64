/*
 * Feeds TransferSequence hand-made lists of transport steps and failures, with no network, and
 * compares the states, number and text that come back. Each case starts with a new sequence,
 * because a sequence remembers how far it has come and whether it has ended. The _data slots fill
 * tables whose rows Qt Test hands one by one to the slot of the same name, while the exhaustive
 * check builds its orders itself. Expected rises come from upTo(), so these tests lean on the
 * numeric order of TransferState.
 */
#include "net/failures.h"
#include "net/transfersequence.h"

#include <QTest>

using namespace corvane;

// A data column keeps its values as QVariant, so the enum has to be known to the meta-type system.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(corvane::TransferFailure::Kind)

namespace {

using S = TransferState;
using States = QList<TransferState>;
using Steps = QList<TransferState>;   // what the transport proves, in the order it proves it

// Joins what advance() returns for each step. One step may add several states or none: Resolving
// and then Disconnected give eleven.
States states(TransferSequence &sequence, const Steps &steps)
{
    States out;
    for (const TransferState step : steps)
        out += sequence.advance(step);
    return out;
}

// The unbroken rise from state 1 to last, both included: upTo(S::Connecting) is Resolving,
// Resolved, Connecting. The cast from a counter works only while the enum's values stay
// consecutive from 1.
States upTo(TransferState last)
{
    States out;
    for (int s = 1; s <= int(last); ++s)
        out << TransferState(s);
    return out;
}

} // namespace

class TestTransferSequence : public QObject
{
    Q_OBJECT

private slots:
    void advance_data();
    void advance();
    void failure_data();
    void failure();
    void everyOrderKeepsTheShape();
    void describeFailure_data();
    void describeFailure();
};

void TestTransferSequence::advance_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<States>("expected");

    // ResponseCompleted is appended apart: it is an end and no part of the rise, and no transport
    // step names it. Disconnected has to bring it along.
    const States all = upTo(S::Disconnected) << S::ResponseCompleted;
    // Connected is not among the steps and still expected: when Requesting (5) follows Connecting
    // (3), states 4 and 5 both come out. The second Receiving adds nothing.
    QTest::addRow("plain HTTP: connected shows with the first bytes sent")
        << Steps({S::Resolving, S::Resolved, S::Connecting, S::Requesting, S::RequestSent, S::Receiving,
                   S::Receiving, S::ResponseReceived, S::Disconnecting, S::Disconnected})
        << all;
    QTest::addRow("HTTPS: connected once TLS is up")
        << Steps({S::Resolving, S::Resolved, S::Connecting, S::Connected, S::Requesting, S::RequestSent,
                   S::Receiving, S::ResponseReceived, S::Disconnecting, S::Disconnected})
        << all;
    // RequestSent comes straight after Connecting, so it has to bring Connected and Requesting
    // with it.
    QTest::addRow("sent without a report of sending")
        << Steps({S::Resolving, S::Resolved, S::Connecting, S::RequestSent}) << upTo(S::RequestSent);
    // The repeated Connecting, Requesting and RequestSent are not above the highest state shown,
    // so they give nothing; Receiving then goes on with 7.
    QTest::addRow("a proxy login sends the request twice, the states rise once")
        << Steps({S::Resolving, S::Resolved, S::Connecting, S::Requesting, S::RequestSent, S::Connecting,
                   S::Requesting, S::RequestSent, S::Receiving})
        << upTo(S::Receiving);
    QTest::addRow("a reply before the request is confirmed sent still says sent first")
        << Steps({S::Resolving, S::Resolved, S::Connecting, S::Requesting, S::Receiving}) << upTo(S::Receiving);
    // The first Disconnected fills in states 2 to 10 and adds the end. What follows gives nothing,
    // not even a second Disconnected, so ResponseCompleted comes once.
    QTest::addRow("nothing after the end")
        << Steps({S::Resolving, S::Disconnected, S::Connecting, S::Disconnected}) << all;
    QTest::addRow("no event, no state") << Steps() << States();
}

void TestTransferSequence::advance()
{
    QFETCH(Steps, steps);
    QFETCH(States, expected);

    TransferSequence sequence;
    QCOMPARE(states(sequence, steps), expected);
    // Rows that stop midway check here that the sequence is still open. Number and text stay empty
    // in both cases, since no failure was reported.
    QCOMPARE(sequence.ended(), expected.contains(S::ResponseCompleted));
    QCOMPARE(sequence.code(), 0);
    QCOMPARE(sequence.info(), QString());
}

void TestTransferSequence::failure_data()
{
    QTest::addColumn<Steps>("before");
    QTest::addColumn<States>("expected");   // after the failure
    QTest::addColumn<int>("code");

    // A failure does not fill in missing states as a step does: Failed comes alone, however far
    // the rise had got.
    QTest::addRow("before any step") << Steps() << States{S::Failed} << 12029;
    QTest::addRow("while connecting") << Steps({S::Resolving, S::Resolved, S::Connecting})
                                      << States{S::Failed} << 12029;
    // The exchange was complete before the failure, so no state comes out and the number stays 0.
    QTest::addRow("after the end: nothing") << Steps({S::Resolving, S::Disconnected}) << States() << 0;
}

void TestTransferSequence::failure()
{
    QFETCH(Steps, before);
    QFETCH(States, expected);
    QFETCH(int, code);

    TransferSequence sequence;
    // The returned states are not needed; the call only brings the sequence to the point where the
    // failure strikes.
    states(sequence, before);
    // The reason ends in a full stop and the text expected below does not, so the removal of the
    // stop is covered too.
    QCOMPARE(sequence.fail({TransferFailure::CannotConnect, {}, QStringLiteral("Connection refused.")}), expected);
    QVERIFY(sequence.ended());
    QCOMPARE(sequence.code(), code);
    if (code != 0)
        QCOMPARE(sequence.info(), QStringLiteral("Cannot connect to the registration server: Connection refused"));
    // The first end holds: a later failure or event changes nothing.
    QCOMPARE(sequence.fail({TransferFailure::TimedOut, {}, {}, 3}), States());
    QCOMPARE(sequence.advance(S::Disconnected), States());
    QCOMPARE(sequence.code(), code);

    // Besides the end and the number, the highest state reached has to be forgotten. If it stayed,
    // Resolving would count as already shown and give nothing.
    sequence.reset();
    QVERIFY(!sequence.ended());
    QCOMPARE(sequence.code(), 0);
    QCOMPARE(sequence.advance(S::Resolving), States{S::Resolving});
}

void TestTransferSequence::everyOrderKeepsTheShape()
{
    // Every order of up to five reports (the ten steps and a failure, as 0): the states rise one at
    // a time from the first, and at most one end comes, last, with a number when it is a failure.
    constexpr int kChoices = 11;
    constexpr int kLength = 5;
    // Becomes 11 to the power of 5, which is 161051 orders.
    int total = 1;
    for (int i = 0; i < kLength; ++i)
        total *= kChoices;
    // n is read as five digits in base 11, lowest first. For n = 12 they are 1, 1, 0, 0, 0:
    // Resolving twice, then three failures, which must give Resolving and Failed. A failed shape
    // check prints n, so its order can be worked out again.
    for (int n = 0; n < total; ++n) {
        TransferSequence sequence;
        States out;
        int rest = n;
        for (int i = 0; i < kLength; ++i, rest /= kChoices) {
            const int choice = rest % kChoices;
            out += choice == 0 ? sequence.fail({TransferFailure::ConnectionAborted})
                               : sequence.advance(TransferState(choice));
        }
        const qsizetype ends = out.count(S::Failed) + out.count(S::ResponseCompleted);
        QVERIFY2(ends <= 1, qPrintable(QString::number(n)));
        // The end is left out here, because only the states of the rise have a value equal to
        // their position plus one.
        const qsizetype rising = ends == 1 ? out.size() - 1 : out.size();
        for (qsizetype i = 0; i < rising; ++i)
            QVERIFY2(int(out.at(i)) == i + 1, qPrintable(QString::number(n)));
        if (ends == 1) {
            // With exactly one end counted, this proves that it stands last: a state given out
            // after it would be found here instead.
            QVERIFY(isTransferEnd(out.last()));
            QCOMPARE(sequence.ended(), true);
            QCOMPARE(sequence.code() != 0, out.last() == S::Failed);
            // The reply is complete only after the whole rise.
            if (out.last() == S::ResponseCompleted)
                QCOMPARE(rising, qsizetype(S::Disconnected));
        }
    }
}

void TestTransferSequence::describeFailure_data()
{
    QTest::addColumn<TransferFailure::Kind>("kind");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("info");

    using K = TransferFailure;
    const QString host = QStringLiteral("reg.example.com");
    const QString proxy = QStringLiteral("proxy.example.com:3128");
    // Typed parameters let a row write {} for an empty text, which operator<< could not take. The
    // name goes through "%s" because addRow() reads its first argument as a printf format.
    const auto row = [](const char *name, K::Kind kind, const QString &subject, const QString &reason, int seconds,
                        int code, const QString &info) {
        QTest::addRow("%s", name) << kind << subject << reason << seconds << code << info;
    };
    // The reason is the whole text here, with nothing put before it.
    row("invalid request", K::InvalidRequest, {}, QStringLiteral("The request address \"x\" cannot be used"), 0, 12005,
        QStringLiteral("The request address \"x\" cannot be used"));
    row("name not found", K::NameNotFound, host, {}, 0, 12007,
        QStringLiteral("The server name \"reg.example.com\" could not be resolved"));
    row("proxy name not found", K::ProxyNameNotFound, QStringLiteral("proxy.example.com"), {}, 0, 12007,
        QStringLiteral("The proxy server name \"proxy.example.com\" could not be resolved"));
    row("cannot connect", K::CannotConnect, host, QStringLiteral("Connection refused"), 0, 12029,
        QStringLiteral("Cannot connect to the registration server: Connection refused"));
    row("cannot connect to the proxy", K::ProxyCannotConnect, proxy, QStringLiteral("Connection refused"), 0, 12029,
        QStringLiteral("Cannot connect to the proxy server proxy.example.com:3128: Connection refused"));
    // One second has a row of its own for the singular; the next row expects the plural.
    row("one second", K::TimedOut, {}, {}, 1, 12002,
        QStringLiteral("The registration server did not answer within 1 second"));
    row("thirty seconds", K::TimedOut, {}, {}, 30, 12002,
        QStringLiteral("The registration server did not answer within 30 seconds"));
    // This kind has a fixed sentence, so the word "ignored" must not turn up in the text, whatever
    // reason comes with the failure.
    row("invalid reply", K::InvalidReply, host, QStringLiteral("ignored"), 0, 12152,
        QStringLiteral("The server returned an invalid or unrecognized response"));
    row("aborted", K::ConnectionAborted, host, {}, 0, 12030,
        QStringLiteral("The connection with the server was terminated abnormally"));
    // Three kinds share 12157. This one passes the reason on; the next two bring an explanation of
    // their own and drop it.
    row("TLS failed", K::SecureChannelFailed, host, QStringLiteral("SSL handshake failed: wrong version number"), 0,
        12157,
        QStringLiteral(
            "No secure connection could be made with \"reg.example.com\": SSL handshake failed: wrong version number"));
    row("an answer that is not TLS", K::AnswerNotTls, host, QStringLiteral("ignored"), 0, 12157,
        QStringLiteral("No secure connection could be made with \"reg.example.com\": the server's answer is not TLS; "
                       "it may speak only plain HTTP"));
    row("closed in the handshake", K::ClosedInHandshake, host, QStringLiteral("ignored"), 0, 12157,
        QStringLiteral("No secure connection could be made with \"reg.example.com\": the server closed the connection "
                       "without answering in TLS; it may speak only plain HTTP"));
    row("untrusted authority", K::CertificateUntrusted, host, {}, 0, 12045,
        QStringLiteral("The certificate of \"reg.example.com\" comes from an authority this computer does not trust; "
                       "an administrator can add a company authority with update-ca-certificates"));
    row("name mismatch", K::CertificateNameMismatch, host, {}, 0, 12038,
        QStringLiteral("The server's certificate is not made out to \"reg.example.com\"; check the registration "
                       "server address"));
    row("expired", K::CertificateDateInvalid, host, {}, 0, 12037,
        QStringLiteral("The certificate of \"reg.example.com\" has expired or is not yet valid; check this computer's "
                       "date and time"));
    row("proxy login needed", K::ProxyLoginNeeded, proxy, {}, 0, 12015,
        QStringLiteral("The proxy server proxy.example.com:3128 asks for a user name and password, and none was given"));
    row("proxy login refused", K::ProxyLoginRefused, proxy, {}, 0, 12014,
        QStringLiteral("The proxy server proxy.example.com:3128 did not accept the user name and password"));
    // The platform's closing full stop is cut off. The row after this one has no reason and falls
    // back to a general sentence.
    row("internal, with the platform's words", K::Internal, {}, QStringLiteral("Protocol \"gopher\" is unknown."), 0,
        12004, QStringLiteral("Protocol \"gopher\" is unknown"));
    row("internal, without words", K::Internal, {}, {}, 0, 12004, QStringLiteral("An internal error occurred"));
}

void TestTransferSequence::describeFailure()
{
    QFETCH(TransferFailure::Kind, kind);
    QFETCH(QString, subject);
    QFETCH(QString, reason);
    QFETCH(int, seconds);
    QFETCH(int, code);
    QFETCH(QString, info);

    // Through the sequence, as the window reads it: never a full stop of its own at the end.
    TransferSequence sequence;
    QCOMPARE(sequence.fail({kind, subject, reason, seconds}), States{S::Failed});
    QCOMPARE(sequence.code(), code);
    QCOMPARE(sequence.info(), info);
}

QTEST_GUILESS_MAIN(TestTransferSequence)
#include "tst_transfersequence.moc"
