// Posts the registration form once to the URL given, as the program does, through whatever proxy
// the desktop's setting gives, and prints what happened for tst_desktopproxy. Qt asks libproxy,
// and libproxy picks the desktop's setting once per process: each setting needs a process of its own.
//   proxy <url>     each proxy Qt's system factory gives for the URL, in order ("direct" for none)
//   state <n>       each state of the transfer, 1 to 12
//   code <n>        ResponseCode() when it failed
#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using namespace corvane;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);

    // The question the transfer asks (choosePath in internettransfer.cpp), asked first to be shown.
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url)))) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            std::printf("proxy direct\n");
        else
            std::printf("proxy %s://%s:%d\n", proxy.type() == QNetworkProxy::HttpProxy ? "http" : "other",
                        qPrintable(proxy.hostName()), int(proxy.port()));
    }

    InternetTransfer transfer;
    QObject::connect(&transfer, &InternetTransfer::StateChanged, &app, [&](TransferState state) {
        std::printf("state %d\n", int(state));
        if (state == TransferState::Failed)
            std::printf("code %d\n", transfer.ResponseCode());
        if (isTransferEnd(state))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    if (!transfer.Execute(url, QStringLiteral("POST"), "Name=Ann+Lee", QLatin1String(kRequestHeader)))
        return 3;
    // The transfer ends itself (its own time-out); this only keeps a broken run from hanging.
    QTimer::singleShot(4 * InternetTransfer::kDefaultTimeoutMs, &app, [] { QCoreApplication::exit(4); });
    const int status = app.exec();
    // Printed before the libraries' own ends run: a crash there still shows what happened.
    std::fflush(stdout);
    return status;
}
