// The transfer's reply reading, fed any bytes by a server on 127.0.0.1 in this process: the
// exchange always ends in exactly one of the states 11 and 12, states rise one at a time, and the
// reply handed over stays within its bounds.
//
// The reply parser lives inside the transfer and reads from its socket; a loopback connection per
// input is the cheapest honest way to reach it. Input: the bytes the server sends before closing.
#include "fuzzinput.h"
#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace corvane;
using corvane::fuzz::check;

namespace {

// Answers the next request with `reply` once the whole request is in, then closes.
class OneShotServer : public QObject
{
public:
    OneShotServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                struct Incoming
                {
                    QByteArray bytes;
                    bool answered = false;
                };
                auto in = std::make_shared<Incoming>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, in] {
                    const QByteArray incoming = socket->readAll();
                    if (in->answered)
                        return;
                    in->bytes += incoming;
                    const qsizetype end = in->bytes.indexOf("\r\n\r\n");
                    // The request's body is the fixed one below; reading it all avoids a reset on close.
                    if (end < 0 || in->bytes.size() < end + 4 + kBody.size())
                        return;
                    in->answered = true;
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    static inline const QByteArray kBody = QByteArrayLiteral("Name=Fuzz");
    QTcpServer server;
    QByteArray reply;
};

OneShotServer *server = nullptr;
InternetTransfer *transfer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    server = new OneShotServer;
    transfer = new InternetTransfer;
    // Every exchange ends when the server closes; the time-out only guards against a stuck one.
    transfer->setTimeout(5000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    server->reply = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<int> states;
    QEventLoop loop;
    const QMetaObject::Connection connection =
        QObject::connect(transfer, &InternetTransfer::StateChanged, &loop, [&](int state) {
            states.append(state);
            if (state == InternetTransfer::Failed || state == InternetTransfer::ResponseCompleted)
                loop.quit();
        });
    const QString url = registrationUrl(QStringLiteral("127.0.0.1:%1").arg(server->server.serverPort()));
    check(transfer->Execute(url, QStringLiteral("POST"), OneShotServer::kBody, QString::fromLatin1(kRequestHeader)),
          "request refused");
    loop.exec();
    // Anything still queued would land in the next input's exchange.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QObject::disconnect(connection);

    check(!states.isEmpty(), "no state");
    const int last = states.last();
    check(last == InternetTransfer::Failed || last == InternetTransfer::ResponseCompleted, "last state",
          QString::number(last));
    for (qsizetype i = 0; i + 1 < states.size(); ++i) {
        check(states.at(i) == i + 1, "states do not rise one at a time", QString::number(states.at(i)));
        check(states.at(i) < InternetTransfer::Failed, "an end state before the last");
    }
    check(!transfer->isBusy(), "still busy after the end");
    check(transfer->bytesReceived() <= qint64(size), "more bytes received than sent");
    const QString chunk = transfer->GetChunk(1024);
    check(chunk.size() <= 1024, "chunk over 1024");
    if (last == InternetTransfer::Failed) {
        static const QList<int> codes = {12002, 12004, 12007, 12029, 12030, 12152};
        check(codes.contains(transfer->ResponseCode()), "failure code", QString::number(transfer->ResponseCode()));
        check(!transfer->ResponseInfo().isEmpty(), "failure without a text");
        check(chunk.isEmpty(), "a reply text after a failure");
    } else {
        check(transfer->ResponseCode() == 0, "a failure code after success");
        check(states.size() == 11, "success without every step", QString::number(states.size()));
    }
    // Nothing that is not HTTP is ever taken as a reply.
    if (!QByteArray(reinterpret_cast<const char *>(data), qsizetype(qMin<size_t>(size, 5))).startsWith("HTTP/")
        && size >= 5)
        check(last == InternetTransfer::Failed, "a reply that does not start with HTTP/ was accepted");
    return 0;
}
