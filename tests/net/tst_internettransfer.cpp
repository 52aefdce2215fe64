#include "environment.h"
#include "httpserver.h"
#include "requests.h"
#include "transferstates.h"
#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QScopeGuard>

#include <limits>
#include <memory>

using namespace corvane;
using corvane::test::annLeeValues;
using corvane::test::clearProxyEnvironment;
using corvane::test::EnvironmentGuard;
using corvane::test::ScriptedHttpServer;

namespace {

using S = TransferState;
using States = QList<TransferState>;

const States kAllStates = corvane::test::completeExchange();

// Records the states a transfer reports, and how far a 5 ms timer had ticked at each of them:
// the ticks prove the event loop kept turning while the request ran.
class Recorder : public QObject
{
public:
    explicit Recorder(InternetTransfer *transfer)
    {
        connect(transfer, &InternetTransfer::StateChanged, this, [this](TransferState state) {
            if (QThread::currentThread() != thread())
                ++foreignThread;
            states.append(state);
            ticksAt.append(ticks);
        });
        connect(&ticker, &QTimer::timeout, this, [this] { ++ticks; });
        ticker.start(5);
    }

    bool ended() const { return !states.isEmpty() && isTransferEnd(states.last()); }
    int ticksDuringExchange() const { return ticksAt.isEmpty() ? 0 : ticksAt.last() - ticksAt.first(); }

    States states;
    QList<int> ticksAt;
    int ticks = 0;
    int foreignThread = 0;
    QTimer ticker;
};

// The steps from the first rising without a gap, then exactly one end, last.
bool wellFormed(const States &states)
{
    if (states.isEmpty())
        return false;
    const TransferState last = states.last();
    if (!isTransferEnd(last))
        return false;
    for (qsizetype i = 0; i + 1 < states.size(); ++i) {
        if (int(states.at(i)) != i + 1)
            return false;
    }
    return last == S::Failed || states == kAllStates;
}

// As numbers, the way the window's user would count them.
QString stateText(const States &states)
{
    QStringList parts;
    for (const TransferState s : states)
        parts << QString::number(int(s));
    return parts.join(u' ');
}

// The states and, after a failure, why: what a failed comparison should show.
QString outcome(const InternetTransfer &transfer, const Recorder &recorder)
{
    QString text = stateText(recorder.states);
    if (!recorder.states.isEmpty() && recorder.states.last() == S::Failed)
        text += QStringLiteral(" (%1: %2)").arg(transfer.ResponseCode()).arg(transfer.ResponseInfo());
    return text;
}

// A port with nobody listening on it.
quint16 deadPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QByteArray annLeeBody()
{
    return encodeRequestBody(annLeeValues(QStringLiteral("Line one\nThe \u00A9 sign & more")));
}

QByteArray digits(qsizetype size)
{
    QByteArray bytes(size, '0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('0' + i % 10);
    return bytes;
}

} // namespace

// A scripted server that answers `reply`, and a transfer with its recorder.
struct Exchange
{
    explicit Exchange(const QByteArray &reply) { server.reply = reply; }
    ScriptedHttpServer server;
    InternetTransfer transfer;
    Recorder recorder{&transfer};
};

class TestInternetTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void normalExchange();
    void callerHeaderLines();
    void repliesThatComplete_data();
    void repliesThatComplete();
    void hugeReplyIsNotKept_data();
    void hugeReplyIsNotKept();
    void endlessReplyIsNotRead();
    void failures_data();
    void failures();
    void chunkedBodyCutByClose_data();
    void chunkedBodyCutByClose();
    void unknownHost();
    void requestsThatCannotBeMade_data();
    void requestsThatCannotBeMade();
    void oneRequestAtATime();
    void modalLoopInsideSlot();
    void destroyedMidRequest_data();
    void destroyedMidRequest();
    void httpProxy();
    void proxyLogin_data();
    void proxyLogin();
    void proxyFaults_data();
    void proxyFaults();
    void loopbackBypassesProxy();
    void nextPressStartsClean_data();
    void nextPressStartsClean();
    void pressAfterEndlessHead();

private:
    // Runs one exchange to its end and checks its shape; `maxMs` bounds the wait.
    void run(InternetTransfer &transfer, Recorder &recorder, const QString &url, const QByteArray &body,
             int maxMs = 10000)
    {
        run(transfer, recorder, url, QStringLiteral("POST"), body, maxMs);
    }
    void run(InternetTransfer &transfer, Recorder &recorder, const QString &url, const QString &method,
             const QByteArray &body, int maxMs = 10000);
    // Runs "Name=Ann+Lee" against the exchange's server to its end.
    void answer(Exchange &x)
    {
        QVERIFY(x.server.listen());
        run(x.transfer, x.recorder, registrationUrl(x.server.hostAndPort()), "Name=Ann+Lee");
    }
    qint64 m_elapsed = 0;
};

void TestInternetTransfer::initTestCase()
{
    clearProxyEnvironment();
}

void TestInternetTransfer::run(InternetTransfer &transfer, Recorder &recorder, const QString &url,
                               const QString &method, const QByteArray &body, int maxMs)
{
    QElapsedTimer clock;
    clock.start();
    QVERIFY(transfer.Execute(url, method, body, QLatin1String(kRequestHeader)));
    // Nothing is reported from inside Execute.
    QVERIFY(recorder.states.isEmpty());
    QVERIFY(transfer.isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), maxMs);
    m_elapsed = clock.elapsed();
    // Nothing follows the end.
    const qsizetype count = recorder.states.size();
    QTest::qWait(200);
    QCOMPARE(recorder.states.size(), count);
    QVERIFY2(wellFormed(recorder.states), qPrintable(stateText(recorder.states)));
    QCOMPARE(recorder.foreignThread, 0);
    QVERIFY(!transfer.isBusy());
}

void TestInternetTransfer::normalExchange()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.replyDelayMs = 150;
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    const QByteArray body = annLeeBody();
    run(transfer, recorder, registrationUrl(server.hostAndPort()), body);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QVERIFY2(recorder.ticksDuringExchange() >= 5, qPrintable(QString::number(recorder.ticksDuringExchange())));

    QCOMPARE(server.requests.size(), 1);
    const ScriptedHttpServer::Request &request = server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/scripts/swreg.asp"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Host"), server.hostAndPort().toLatin1());
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(request.header("User-Agent"), QByteArray("corvane-register/" CORVANE_VERSION));
    QCOMPARE(request.body, body);

    QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
    QCOMPARE(transfer.GetChunk(6), QStringLiteral("Thanks"));
    QCOMPARE(transfer.GetChunk(0), QString());
    QCOMPARE(transfer.ResponseCode(), 0);
    QCOMPARE(transfer.ResponseInfo(), QString());
}

void TestInternetTransfer::callerHeaderLines()
{
    // Each line the caller gives is sent; framing stays ours, so a stray Content-Length cannot cut the body.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    QVERIFY(transfer.Execute(registrationUrl(server.hostAndPort()), QStringLiteral("post"), "Name=Ann+Lee",
                             QStringLiteral("Content-Type: text/plain\nContent-Length: 1\r\nX-Extra: yes\r\n")));
    QTRY_VERIFY(recorder.ended());
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(server.requests.size(), 1);
    const ScriptedHttpServer::Request &request = server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
    QCOMPARE(request.header("X-Extra"), QByteArray("yes"));
    QCOMPARE(request.header("Content-Length"), QByteArray("12"));
    QCOMPARE(request.body, QByteArray("Name=Ann+Lee"));
}

void TestInternetTransfer::repliesThatComplete_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    const QByteArray thanks = "Thanks for registering, Ann Lee";
    QTest::addRow("HTTP 500 with a body is judged by its body")
        << ScriptedHttpServer::httpReply(500, "Thanks for registering, X") << QStringLiteral("Thanks for registering, X");
    QTest::addRow("a redirect is not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 5\r\n\r\nMoved")
        << QStringLiteral("Moved");
    // These two ask for the body to be sent again elsewhere; it never is.
    QTest::addRow("a 307 redirect is not followed")
        << QByteArray("HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 5\r\n\r\n"
                      "Moved")
        << QStringLiteral("Moved");
    QTest::addRow("a 308 redirect is not followed")
        << QByteArray("HTTP/1.1 308 Permanent Redirect\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 5\r\n\r\n"
                      "Moved")
        << QStringLiteral("Moved");
    QTest::addRow("chunked, with an extension and a trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "b;name=value\r\nThanks for \r\n14\r\nregistering, Ann Lee\r\n0\r\nX-Trailer: y\r\n\r\n")
        << QString::fromLatin1(thanks);
    QTest::addRow("body until the server closes")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nUnable to send registration info.")
        << QStringLiteral("Unable to send registration info.");
    QTest::addRow("empty body") << ScriptedHttpServer::httpReply(200, "") << QString();
    QTest::addRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QString();
    QTest::addRow("100 Continue before the reply")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + ScriptedHttpServer::httpReply(200, thanks)
        << QString::fromLatin1(thanks);
    QTest::addRow("bare LF line ends") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nOK") << QStringLiteral("OK");
    QTest::addRow("more bytes than Content-Length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHelloGARBAGE") << QStringLiteral("Hello");
    QTest::addRow("charset ISO-8859-1 read as Windows-1252")
        << ScriptedHttpServer::httpReply(200, "\xA9 Corvane \x80", "text/html; charset=ISO-8859-1")
        << QStringLiteral("\u00A9 Corvane \u20AC");
    QTest::addRow("charset utf-8, quoted")
        << ScriptedHttpServer::httpReply(200, "Zo\xC3\xAB", "text/plain; charset=\"utf-8\"") << QStringLiteral("Zo\u00EB");
    QTest::addRow("no charset, valid UTF-8")
        << ScriptedHttpServer::httpReply(200, "Zo\xC3\xAB") << QStringLiteral("Zo\u00EB");
    QTest::addRow("no charset, not UTF-8") << ScriptedHttpServer::httpReply(200, "Zo\xEB") << QStringLiteral("Zo\u00EB");

    // 1 + 2 * 6000 bytes: the 8 KB kept end inside a two-byte character.
    const QByteArray longUtf8 = 'a' + QString(6000, QChar(0xE9)).toUtf8();
    const QString longText = u'a' + QString(1023, QChar(0xE9));
    QTest::addRow("UTF-8 cut at the kept limit, no charset") << ScriptedHttpServer::httpReply(200, longUtf8) << longText;
    QTest::addRow("UTF-8 cut at the kept limit, charset utf-8")
        << ScriptedHttpServer::httpReply(200, longUtf8, "text/plain; charset=UTF-8") << longText;

}

void TestInternetTransfer::repliesThatComplete()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);

    Exchange x(reply);
    answer(x);
    if (QTest::currentTestFailed())
        return;
    auto &[server, transfer, recorder] = x;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(transfer.GetChunk(1024), text);
}

void TestInternetTransfer::hugeReplyIsNotKept_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("chunked");

    const qsizetype size = 1024 * 1024;
    QTest::addRow("Content-Length") << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n"
                                    << false;
    QTest::addRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << false;
    QTest::addRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << true;
}

void TestInternetTransfer::hugeReplyIsNotKept()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, chunked);

    const QByteArray body = digits(1024 * 1024);
    QByteArray reply = head;
    if (chunked) {
        for (qsizetype at = 0; at < body.size(); at += 1000) {
            const QByteArray piece = body.mid(at, 1000);
            reply += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        reply += "0\r\n\r\n";
    } else {
        reply += body;
    }

    Exchange x(reply);
    answer(x);
    if (QTest::currentTestFailed())
        return;
    auto &[server, transfer, recorder] = x;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(transfer.GetChunk(1024), QString::fromLatin1(body.left(1024)));
    // Only the first 8 KB of body are kept, and little more was ever taken off the connection.
    QCOMPARE(transfer.GetChunk(1 << 30), QString::fromLatin1(body.left(InternetTransfer::kKeptBodyBytes)));
    QVERIFY2(transfer.bytesReceived() < 64 * 1024, qPrintable(QString::number(transfer.bytesReceived())));
}

void TestInternetTransfer::endlessReplyIsNotRead()
{
    // A 1 GB reply written only as fast as the client takes it: the client stops after its 8 KB,
    // so the server cannot get rid of it.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.mode = ScriptedHttpServer::Mode::Generated;
    server.generatedSize = qint64(1) << 30;
    server.reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(server.generatedSize) + "\r\n\r\n";
    server.generator = [](qint64 offset, qint64 length) {
        QByteArray piece(length, 'x');
        if (offset == 0)
            piece.replace(0, 23, "Thanks for registering,");
        return piece;
    };
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    run(transfer, recorder, registrationUrl(server.hostAndPort()), "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(transfer.GetChunk(30), QStringLiteral("Thanks for registering,xxxxxxx"));
    QVERIFY(transfer.bytesReceived() < 64 * 1024);
    QTest::qWait(300);
    QVERIFY2(server.sentBytes < server.generatedSize / 4, qPrintable(QString::number(server.sentBytes)));
}

void TestInternetTransfer::failures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("info");     // empty: any text
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    const int reply = int(ScriptedHttpServer::Mode::Reply);
    const QString aborted = QStringLiteral("The connection with the server was terminated abnormally");
    const QString invalid = QStringLiteral("The server returned an invalid or unrecognized response");

    QTest::addRow("nobody listens") << -1 << QByteArray() << 5000 << 12029
                                    << QStringLiteral("Cannot connect to the registration server: Connection refused")
                                    << 0 << 3000;
    QTest::addRow("server never answers")
        << int(ScriptedHttpServer::Mode::Hang) << QByteArray() << 1000 << 12002
        << QStringLiteral("The registration server did not answer within 1 second") << 900 << 4000;
    // One body byte every 200 ms keeps the 1 s time-out from firing; the overall limit ends it.
    QTest::addRow("server dribbles its body for ever")
        << int(ScriptedHttpServer::Mode::SlowBody) << ScriptedHttpServer::httpReply(200, QByteArray(1000, 'x'))
        << 1000 << 12002 << QStringLiteral("The registration server did not answer within 4 seconds") << 3500
        << 9000;
    // A head is no progress until it is complete, so one that dribbles ends at the time-out.
    QTest::addRow("server dribbles its head")
        << int(ScriptedHttpServer::Mode::Slow) << ScriptedHttpServer::httpReply(200, QByteArray(1000, 'x')) << 1000
        << 12002 << QStringLiteral("The registration server did not answer within 1 second") << 900 << 4000;
    // A reply that ends before its head is complete is read the same way as one that is not HTTP:
    // no valid reply came. The request is not sent a second time.
    QTest::addRow("closes without a byte")
        << int(ScriptedHttpServer::Mode::CloseAtOnce) << QByteArray() << 5000 << 12152 << invalid << 0 << 3000;
    QTest::addRow("closes inside the status line") << reply << QByteArray("HTTP/1.1 20") << 5000 << 12152 << invalid
                                                   << 0 << 3000;
    QTest::addRow("closes inside the headers")
        << reply << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << 5000 << 12152 << invalid << 0 << 3000;
    QTest::addRow("closes inside a Content-Length body")
        << reply << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nThanks for registering, Ann")
        << 5000 << 12030 << aborted << 0 << 3000;
    QTest::addRow("reset inside the body")
        << int(ScriptedHttpServer::Mode::ResetAfterReply)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nThanks for registering, Ann") << 5000 << 12030
        << QString() << 0 << 3000;
    QTest::addRow("reset inside the headers")
        << int(ScriptedHttpServer::Mode::ResetAfterReply) << QByteArray("HTTP/1.1 200 OK\r\nConte") << 5000 << 12152
        << invalid << 0 << 3000;
    QTest::addRow("not HTTP") << reply << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << 5000 << 12152 << invalid << 0
                              << 3000;
    QTest::addRow("no status code") << reply << QByteArray("HTTP/1.1 OK\r\n\r\nThanks for registering, Ann") << 5000
                                    << 12152 << invalid << 0 << 3000;
    QTest::addRow("bad Content-Length")
        << reply << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nThanks for registering, Ann") << 5000
        << 12152 << invalid << 0 << 3000;
    QTest::addRow("two Content-Lengths")
        << reply << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nHello!") << 5000
        << 12152 << invalid << 0 << 3000;
    // A body whose end cannot be found is no reply to judge, even where what came first reads well.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray thanks = "17\r\nThanks for registering, \r\n";
    QTest::addRow("a chunk size that is not a number")
        << reply << chunked + thanks + "zz\r\nab\r\n0\r\n\r\n" << 5000 << 12152 << invalid << 0 << 3000;
    QTest::addRow("a negative chunk size")
        << reply << chunked + thanks + "-5\r\nab\r\n0\r\n\r\n" << 5000 << 12152 << invalid << 0 << 3000;
    QTest::addRow("a chunk size of 2^72")
        << reply << chunked + thanks + "1000000000000000000\r\nab\r\n0\r\n\r\n" << 5000 << 12152 << invalid << 0
        << 3000;
    QTest::addRow("a chunk longer than its size")
        << reply << chunked + "2\r\nabc\r\n0\r\n\r\n" << 5000 << 12152 << invalid << 0 << 3000;
    QByteArray longLine = "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(9 * 1024, 'a') + "\r\n\r\nThanks for registering, Ann";
    QTest::addRow("a header line over 8 KiB") << reply << longLine << 5000 << 12152 << invalid << 0 << 3000;
    QByteArray bigHead = "HTTP/1.1 200 OK\r\n";
    while (bigHead.size() <= 70 * 1024)
        bigHead += "X-Filler: " + QByteArray(100, 'a') + "\r\n";
    QTest::addRow("a head over 64 KiB") << reply << bigHead + "\r\nThanks for registering, Ann" << 5000 << 12152
                                        << invalid << 0 << 3000;
}

void TestInternetTransfer::failures()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, reply);
    QFETCH(int, timeoutMs);
    QFETCH(int, code);
    QFETCH(QString, info);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    QString host = server.hostAndPort();
    if (mode < 0) {
        host = QStringLiteral("127.0.0.1:%1").arg(deadPort());
    } else {
        server.mode = ScriptedHttpServer::Mode(mode);
        server.reply = reply;
        server.slowIntervalMs = 200;
    }
    InternetTransfer transfer;
    transfer.setTimeout(timeoutMs);
    Recorder recorder(&transfer);

    // maxMs is when it should have ended; the wait leaves room for a loaded machine.
    run(transfer, recorder, registrationUrl(host), "Name=Ann+Lee", maxMs + 10000);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(recorder.states.last(), S::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    if (info.isEmpty())
        QVERIFY(!transfer.ResponseInfo().isEmpty());
    else
        QCOMPARE(transfer.ResponseInfo(), info);
    QVERIFY(!transfer.ResponseInfo().endsWith(u'.'));
    QCOMPARE(transfer.GetChunk(1024), QString());
    // Never before its time-out; how late a loaded machine lets it end is no fault of ours.
    QVERIFY2(m_elapsed >= minMs, qPrintable(QString::number(m_elapsed)));
    if (minMs > 0)
        QVERIFY2(recorder.ticksDuringExchange() >= minMs / 20, qPrintable(QString::number(recorder.ticksDuringExchange())));
    if (mode >= 0)
        QCOMPARE(server.requests.size(), 1);
}

void TestInternetTransfer::chunkedBodyCutByClose_data()
{
    QTest::addColumn<QByteArray>("reply");

    QTest::addRow("inside a chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nThanks for");
    QTest::addRow("before the last chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
    QTest::addRow("before the line end after a chunk")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc");
}

void TestInternetTransfer::chunkedBodyCutByClose()
{
    // A chunked body ends with its last chunk; a close before it cuts the reply off, whatever came.
    QFETCH(QByteArray, reply);

    Exchange x(reply);
    answer(x);
    if (QTest::currentTestFailed())
        return;
    auto &[server, transfer, recorder] = x;
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(recorder.states, (States{S::Resolving, S::Resolved, S::Connecting, S::Connected, S::Requesting,
                                      S::RequestSent, S::Receiving, S::Failed}));
    QCOMPARE(transfer.ResponseCode(), 12030);
    QCOMPARE(transfer.ResponseInfo(), QStringLiteral("The connection with the server was terminated abnormally"));
    QCOMPARE(transfer.GetChunk(1024), QString());
}

void TestInternetTransfer::unknownHost()
{
    // Names under .invalid never exist. This test runs in a network of its own with only loopback
    // (tests/net/CMakeLists.txt), so no name server is asked and the lookup fails at once.
    InternetTransfer transfer;
    transfer.setTimeout(2000);
    Recorder recorder(&transfer);

    run(transfer, recorder, QStringLiteral("http://corvane-test.invalid/scripts/swreg.asp"), "Name=Ann+Lee", 12000);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(recorder.states, (States{S::Resolving, S::Failed}));
    QCOMPARE(transfer.ResponseCode(), 12007);
    QCOMPARE(transfer.ResponseInfo(), QStringLiteral("The server name \"corvane-test.invalid\" could not be resolved"));
}

void TestInternetTransfer::requestsThatCannotBeMade_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("info");

    const QString post = QStringLiteral("POST");
    const auto address = [](const QString &shown) {
        return QStringLiteral("The request address \"%1\" cannot be used").arg(shown);
    };
    const auto row = [&](const char *name, const QString &url) {
        QTest::addRow("%s", name) << url << post << 12005 << address(url);
    };
    QTest::addRow("GET") << QStringLiteral("http://127.0.0.1:1/scripts/swreg.asp") << QStringLiteral("GET") << 12004
                         << QStringLiteral("The request method \"GET\" is not supported");
    QTest::addRow("empty method") << QStringLiteral("http://127.0.0.1:1/scripts/swreg.asp") << QString() << 12004
                                  << QStringLiteral("The request method \"\" is not supported");
    row("empty URL", QString());
    row("ftp", QStringLiteral("ftp://127.0.0.1:1/scripts/swreg.asp"));
    row("no scheme", QStringLiteral("127.0.0.1:1/scripts/swreg.asp"));
    row("no host", QStringLiteral("http:///scripts/swreg.asp"));
    row("no path", QStringLiteral("http://127.0.0.1:1"));
    row("port 0", QStringLiteral("http://127.0.0.1:0/scripts/swreg.asp"));
    row("port too big", QStringLiteral("https://127.0.0.1:70000/scripts/swreg.asp"));
    row("user info", QStringLiteral("http://user:pw@127.0.0.1:1/scripts/swreg.asp"));
    row("query", QStringLiteral("http://127.0.0.1:1/scripts/swreg.asp?x=1"));
    row("blank in the host", QStringLiteral("http://127.0.0.1 :1/scripts/swreg.asp"));
    QTest::addRow("line break in the path") << QStringLiteral("http://127.0.0.1:1/scripts/\r\nX: y") << post << 12005
                                            << address(QStringLiteral("http://127.0.0.1:1/scripts/\\x0D\\x0AX: y"));
}

void TestInternetTransfer::requestsThatCannotBeMade()
{
    // Not silent: such a press ends in the failure state with a reason, and nothing is sent.
    QFETCH(QString, url);
    QFETCH(QString, method);
    QFETCH(int, code);
    QFETCH(QString, info);

    InternetTransfer transfer;
    Recorder recorder(&transfer);
    run(transfer, recorder, url, method, "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(recorder.states, States{S::Failed});
    QCOMPARE(transfer.ResponseCode(), code);
    QCOMPARE(transfer.ResponseInfo(), info);
}

void TestInternetTransfer::oneRequestAtATime()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.mode = ScriptedHttpServer::Mode::Hang;
    InternetTransfer transfer;
    transfer.setTimeout(1000);
    Recorder recorder(&transfer);
    const QString url = registrationUrl(server.hostAndPort());

    QVERIFY(transfer.Execute(url, QStringLiteral("POST"), "first", QLatin1String(kRequestHeader)));
    QVERIFY(!transfer.Execute(url, QStringLiteral("POST"), "second", QLatin1String(kRequestHeader)));
    QTRY_VERIFY(recorder.states.contains(S::RequestSent));
    QVERIFY(transfer.isBusy());
    QVERIFY(!transfer.Execute(url, QStringLiteral("POST"), "third", QLatin1String(kRequestHeader)));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), 5000);
    QTest::qWait(200);
    QVERIFY2(wellFormed(recorder.states), qPrintable(stateText(recorder.states)));
    QCOMPARE(recorder.states.count(S::Resolving), 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().body, QByteArray("first"));

    // Once it has ended, the next press sends again, from a clean start.
    server.mode = ScriptedHttpServer::Mode::Reply;
    recorder.states.clear();
    recorder.ticksAt.clear();
    run(transfer, recorder, url, "fourth");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(transfer.ResponseCode(), 0);
    QCOMPARE(transfer.ResponseInfo(), QString());
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests.last().body, QByteArray("fourth"));
}

void TestInternetTransfer::modalLoopInsideSlot()
{
    // The window runs modal boxes inside its state handler; the request keeps going meanwhile, and
    // the states wait their turn instead of arriving inside the box.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    InternetTransfer transfer;
    Recorder recorder(&transfer);
    int depth = 0;
    int deepest = 0;
    int requestsSeenInsideBox = -1;
    connect(&transfer, &InternetTransfer::StateChanged, this, [&](TransferState state) {
        ++depth;
        deepest = qMax(deepest, depth);
        if (state == S::Resolving) {
            QEventLoop box;
            QTimer::singleShot(400, &box, &QEventLoop::quit);
            box.exec();
            requestsSeenInsideBox = int(server.requests.size());
        }
        --depth;
    });

    run(transfer, recorder, registrationUrl(server.hostAndPort()), "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(deepest, 1);
    QCOMPARE(requestsSeenInsideBox, 1);
    QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
}

void TestInternetTransfer::destroyedMidRequest_data()
{
    QTest::addColumn<TransferState>("atState");
    QTest::addColumn<bool>("insideSlot");

    QTest::addRow("after the lookup, inside the state handler") << S::Resolved << true;
    QTest::addRow("while connecting, inside the state handler") << S::Connecting << true;
    QTest::addRow("waiting for the reply") << S::RequestSent << false;
    QTest::addRow("while receiving") << S::Receiving << false;
}

void TestInternetTransfer::destroyedMidRequest()
{
    QFETCH(TransferState, atState);
    QFETCH(bool, insideSlot);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.mode = ScriptedHttpServer::Mode::Slow;
    server.slowIntervalMs = 50;
    auto *transfer = new InternetTransfer;
    QPointer<InternetTransfer> alive(transfer);
    States states;
    connect(transfer, &InternetTransfer::StateChanged, this, [&, transfer](TransferState state) {
        states.append(state);
        if (insideSlot && state == atState)
            delete transfer;
    });

    QVERIFY(transfer->Execute(registrationUrl(server.hostAndPort()), QStringLiteral("POST"), "Name=Ann+Lee",
                              QLatin1String(kRequestHeader)));
    QTRY_VERIFY(states.contains(atState));
    if (!insideSlot)
        delete transfer;
    QVERIFY(!alive);
    QCOMPARE(states.last(), atState);
    // The server goes on answering; nothing reaches the dead object.
    QTest::qWait(400);
    QCOMPARE(states.last(), atState);
}

void TestInternetTransfer::httpProxy()
{
    // The proxy is the scripted server; the name in the URL does not exist, so only the proxy can answer.
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    const EnvironmentGuard env("http_proxy", "http://ann:secret@127.0.0.1:" + QByteArray::number(proxy.port()));
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    run(transfer, recorder, QStringLiteral("http://corvane-proxy-test.invalid:8081/scripts/swreg.asp"), "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(proxy.requests.size(), 1);
    const ScriptedHttpServer::Request &request = proxy.requests.first();
    QCOMPARE(request.target, QByteArray("http://corvane-proxy-test.invalid:8081/scripts/swreg.asp"));
    QCOMPARE(request.header("Host"), QByteArray("corvane-proxy-test.invalid:8081"));
    // The login of the proxy setting goes only to a proxy that asks for one (proxyLogin).
    QCOMPARE(request.header("Proxy-Authorization"), QByteArray());
    QCOMPARE(request.body, QByteArray("Name=Ann+Lee"));
    QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
}

void TestInternetTransfer::proxyLogin_data()
{
    QTest::addColumn<QByteArray>("login");          // user:password@ in the proxy setting
    QTest::addColumn<int>("code");                  // 0: the registration goes through
    QTest::addColumn<QString>("info");              // %PROXY% stands for the proxy's host:port
    QTest::addColumn<int>("proxyRequests");

    QTest::addRow("the setting's login is accepted") << QByteArray("ann:secret@") << 0 << QString() << 2;
    QTest::addRow("the setting has no login")
        << QByteArray() << 12015
        << QStringLiteral("The proxy server %PROXY% asks for a user name and password, and none was given")
        << 1;
    QTest::addRow("the setting's login is refused")
        << QByteArray("ann:wrong@") << 12014
        << QStringLiteral("The proxy server %PROXY% did not accept the user name and password")
        << 2;
}

void TestInternetTransfer::proxyLogin()
{
    QFETCH(QByteArray, login);
    QFETCH(int, code);
    QFETCH(QString, info);
    QFETCH(int, proxyRequests);

    // A proxy that answers 407 until it gets ann's login; the registration server behind it is the proxy itself.
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.proxyAuthorization = "Basic " + QByteArray("ann:secret").toBase64();
    const QString proxyName = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    const EnvironmentGuard env("http_proxy", "http://" + login + proxyName.toLatin1());
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    run(transfer, recorder, QStringLiteral("http://corvane-proxy-test.invalid/scripts/swreg.asp"), "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(proxy.requests.size(), proxyRequests);
    // The first try carries no login: it is offered only when asked for.
    QCOMPARE(proxy.requests.first().header("Proxy-Authorization"), QByteArray());
    if (code == 0) {
        QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
        QCOMPARE(proxy.requests.last().header("Proxy-Authorization"), proxy.proxyAuthorization);
        QCOMPARE(proxy.requests.last().body, QByteArray("Name=Ann+Lee"));
        QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
        return;
    }
    QCOMPARE(recorder.states.last(), S::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    QCOMPARE(transfer.ResponseInfo(), QString(info).replace(QLatin1String("%PROXY%"), proxyName));
    QVERIFY(!transfer.ResponseInfo().contains(QLatin1String("secret")));
    QVERIFY(!transfer.ResponseInfo().contains(QLatin1String("wrong")));
}

void TestInternetTransfer::proxyFaults_data()
{
    QTest::addColumn<bool>("https");                // through CONNECT
    QTest::addColumn<QList<QByteArray>>("replies"); // the proxy's, one per connection; empty: nobody listens
    QTest::addColumn<bool>("closeAtOnce");          // the proxy closes without a byte
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("info");              // %PROXY% is the proxy's host:port

    const auto challenge = [](const QByteArray &value) {
        return QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + value
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    };
    // The texts name the proxy, not the registration server: the fault is the proxy's.
    QTest::addRow("nobody listens") << false << QList<QByteArray>{} << false << 12029
                                    << QStringLiteral("Cannot connect to the proxy server %PROXY%: Connection refused");
    QTest::addRow("the tunnel denied")
        << true << QList<QByteArray>{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"} << false << 12029
        << QStringLiteral("The proxy server %PROXY% did not connect to the registration server: 403 Forbidden");
    QTest::addRow("an answer that is not HTTP") << false << QList<QByteArray>{"SSH-2.0-OpenSSH_9.2\r\n"} << false
                                                << 12152
                                                << QStringLiteral("The proxy server %PROXY% returned an invalid or "
                                                                  "unrecognized response");
    QTest::addRow("closed without a byte") << true << QList<QByteArray>{"unused"} << true << 12152
                                           << QStringLiteral("The proxy server %PROXY% closed the connection "
                                                             "without answering");
    QTest::addRow("an NTLM challenge that cannot be read")
        << false << QList<QByteArray>{challenge("NTLM"), challenge("NTLM bm90IE5UTE0=")} << false << 12152
        << QStringLiteral("The proxy server %PROXY% sent a login request that cannot be read");
    QTest::addRow("a login this program cannot give")
        << true << QList<QByteArray>{challenge("Bearer realm=\"corp\"")} << false << 12015
        << QStringLiteral("The proxy server %PROXY% asks for a kind of login this program cannot give: Bearer");
}

void TestInternetTransfer::proxyFaults()
{
    QFETCH(bool, https);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, closeAtOnce);
    QFETCH(int, code);
    QFETCH(QString, info);

    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.firstReplies = replies;
    proxy.reply = "HTTP/1.1 500 Unexpected\r\nContent-Length: 0\r\n\r\n";
    if (closeAtOnce)
        proxy.mode = ScriptedHttpServer::Mode::CloseAtOnce;
    quint16 port = proxy.port();
    if (replies.isEmpty()) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    const QString proxyName = QStringLiteral("127.0.0.1:%1").arg(port);
    const EnvironmentGuard env(https ? "https_proxy" : "http_proxy", "http://ann:secret@" + proxyName.toLatin1());
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    run(transfer, recorder,
        (https ? QStringLiteral("https") : QStringLiteral("http")) + QLatin1String("://corvane-proxy-test.invalid/scripts/swreg.asp"),
        "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(recorder.states.last(), S::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    QCOMPARE(transfer.ResponseInfo(), QString(info).replace(QLatin1String("%PROXY%"), proxyName));
    // Every reply scripted was asked for, and nothing after the failure.
    QTest::qWait(200);
    QCOMPARE(proxy.connections, int(replies.size()));
}

void TestInternetTransfer::loopbackBypassesProxy()
{
    // A proxy elsewhere cannot reach this machine's loopback.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    const EnvironmentGuard env("http_proxy", "http://127.0.0.1:" + QByteArray::number(deadPort()));
    InternetTransfer transfer;
    Recorder recorder(&transfer);

    run(transfer, recorder, registrationUrl(server.hostAndPort()), "Name=Ann+Lee");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().target, QByteArray("/scripts/swreg.asp"));
}

QTEST_GUILESS_MAIN(TestInternetTransfer)

void TestInternetTransfer::nextPressStartsClean_data()
{
    QTest::addColumn<bool>("viaLoginProxy");    // the server stands behind a proxy that wants ann's login
    QTest::addColumn<int>("firstMode");         // how the first press is answered
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<int>("requestsPerPress");

    const int reply = int(ScriptedHttpServer::Mode::Reply);
    QTest::addRow("the server set a cookie")
        << false << reply
        << QByteArray("HTTP/1.1 200 OK\r\nSet-Cookie: ASPSESSIONID=ANN; path=/\r\nContent-Length: 31\r\n"
                      "Connection: close\r\n\r\nThanks for registering, Ann Lee")
        << 1;
    QTest::addRow("the proxy took the setting's login")
        << true << reply << ScriptedHttpServer::httpReply(200, "Thanks for registering, Ann Lee") << 2;
    QTest::addRow("the first reply was cut at what is kept")
        << false << int(ScriptedHttpServer::Mode::Generated)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n") << 1;
    QTest::addRow("the first press timed out inside the head")
        << false << int(ScriptedHttpServer::Mode::Slow)
        << ScriptedHttpServer::httpReply(200, "Thanks for registering, Ann Lee") << 1;
    QTest::addRow("the first press timed out inside the body")
        << false << int(ScriptedHttpServer::Mode::SlowBody)
        << ScriptedHttpServer::httpReply(200, "Thanks for registering, Ann Lee") << 1;
}

void TestInternetTransfer::nextPressStartsClean()
{
    // One transfer serves every press: nothing of one press reaches the next, and a press still
    // returns at once whatever the one before left behind.
    QFETCH(bool, viaLoginProxy);
    QFETCH(int, firstMode);
    QFETCH(QByteArray, firstReply);
    QFETCH(int, requestsPerPress);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.mode = ScriptedHttpServer::Mode(firstMode);
    server.slowIntervalMs = 300;
    server.reply = firstReply;
    server.generatedSize = 100'000'000;
    server.generator = [](qint64, qint64 length) { return QByteArray(length, 'T'); };
    QString url = registrationUrl(server.hostAndPort());
    std::unique_ptr<EnvironmentGuard> env;
    if (viaLoginProxy) {
        server.proxyAuthorization = "Basic " + QByteArray("ann:secret").toBase64();
        env = std::make_unique<EnvironmentGuard>("http_proxy", "http://ann:secret@" + server.hostAndPort().toLatin1());
        url = QStringLiteral("http://corvane-proxy-test.invalid/scripts/swreg.asp");
    }
    InternetTransfer transfer;
    transfer.setTimeout(1000);
    Recorder recorder(&transfer);

    run(transfer, recorder, url, "first");
    if (QTest::currentTestFailed())
        return;
    const qsizetype firstRequests = server.requests.size();
    QCOMPARE(firstRequests, qsizetype(requestsPerPress));

    server.mode = ScriptedHttpServer::Mode::Reply;
    server.reply = ScriptedHttpServer::httpReply(200, "Thanks for registering, Ann Lee");
    recorder.states.clear();
    recorder.ticksAt.clear();
    // With the one-second time-out, a press held up by what the last one left would fail here.
    QVERIFY(transfer.Execute(url, QStringLiteral("POST"), "second", QLatin1String(kRequestHeader)));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), 10000);
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(server.requests.size(), firstRequests + requestsPerPress);
    const ScriptedHttpServer::Request &again = server.requests.at(firstRequests);
    QCOMPARE(again.header("Cookie"), QByteArray());
    // The press starts without the last press's login: the proxy asks for it again.
    QCOMPARE(again.header("Proxy-Authorization"), QByteArray());
    QCOMPARE(server.requests.last().body, QByteArray("second"));
    QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
}

void TestInternetTransfer::pressAfterEndlessHead()
{
    // A reply head that never ends is refused once its line passes 8 KiB, not read until the
    // time-out, and the next press goes on as if nothing had happened. The endless server has a
    // thread of its own, as a real one would go on sending while this one waits.
    QThread serverThread;
    auto *endless = new ScriptedHttpServer;
    endless->mode = ScriptedHttpServer::Mode::Generated;
    endless->reply = "HTTP/1.1 200 OK\r\nX-Filler: ";
    endless->generatedSize = std::numeric_limits<qint64>::max();
    endless->generator = [](qint64, qint64 length) { return QByteArray(length, 'a'); };
    QVERIFY(endless->listen());
    const QString endlessUrl = registrationUrl(endless->hostAndPort());
    endless->moveToThread(&serverThread);
    connect(&serverThread, &QThread::finished, endless, &QObject::deleteLater);
    serverThread.start();
    const auto stop = qScopeGuard([&serverThread] {
        serverThread.quit();
        serverThread.wait();
    });

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    InternetTransfer transfer;
    transfer.setTimeout(1000);
    Recorder recorder(&transfer);

    run(transfer, recorder, endlessUrl, "first");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(recorder.states.last(), S::Failed);
    QCOMPARE(transfer.ResponseCode(), 12152);

    // The next press, to a sound server, with the same one-second time-out.
    recorder.states.clear();
    recorder.ticksAt.clear();
    run(transfer, recorder, registrationUrl(server.hostAndPort()), "second");
    QVERIFY2(recorder.states == kAllStates, qPrintable(outcome(transfer, recorder)));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().body, QByteArray("second"));
}

#include "tst_internettransfer.moc"
