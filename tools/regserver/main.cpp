// A stand-in for Corvane's registration server, for trying the program out and for tests.

#include "server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>

namespace {

int usageError(const QString &message)
{
    QTextStream(stderr) << "regserver: " << message << "\nTry 'regserver --help'.\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("corvane-regserver"));

    using corvane::regserver::RegistrationStore;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Receives registrations from corvane-register on 127.0.0.1 and keeps them in an SQLite file.\n"
        "It answers POST /scripts/swreg.asp with \"Thanks for registering, <Name>\" once the\n"
        "registration is stored, and with \"Unable to send registration info.\" when it cannot be.\n"
        "\n"
        "--list shows one block per registration: values stand between double quotes, a line\n"
        "break inside a value continues on the next line, indented, and other control characters\n"
        "appear as their control pictures (for example \u2409 for a tab).\n"
        "\n"
        "Default database: %1").arg(RegistrationStore::defaultPath()));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Listen on 127.0.0.1:<port>; 0 picks a free port. "
                                                       "The address is printed as \"listening on 127.0.0.1:<port>\"."),
                                        QStringLiteral("port"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("The SQLite file to use."),
                                      QStringLiteral("path"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Print the stored registrations and exit."));
    const QCommandLineOption timeoutOption(QStringLiteral("read-timeout-ms"),
                                           QStringLiteral("Time a client has to send its request (default 10000)."),
                                           QStringLiteral("ms"), QStringLiteral("10000"));
    parser.addOptions({portOption, dbOption, listOption, timeoutOption});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    const QString dbPath = parser.isSet(dbOption) ? parser.value(dbOption) : RegistrationStore::defaultPath();

    if (parser.isSet(listOption)) {
        if (parser.isSet(portOption))
            return usageError(QStringLiteral("--list and --port do not go together"));
        QTextStream out(stdout);
        QString error;
        const bool ok = RegistrationStore::list(dbPath, out, error);
        out.flush();
        if (!ok) {
            QTextStream(stderr) << "regserver: cannot read " << dbPath << ": " << error << '\n';
            return 1;
        }
        return 0;
    }

    if (!parser.isSet(portOption))
        return usageError(QStringLiteral("--port or --list is required"));
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return usageError(QStringLiteral("--port wants a number from 0 to 65535"));
    corvane::regserver::ServerLimits limits;
    limits.readTimeoutMs = parser.value(timeoutOption).toInt(&ok);
    if (!ok || limits.readTimeoutMs <= 0)
        return usageError(QStringLiteral("--read-timeout-ms wants a positive number"));

    RegistrationStore store(dbPath);
    corvane::regserver::RegistrationServer server(store, limits);
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        QTextStream(stderr) << "regserver: cannot listen on 127.0.0.1:" << port << ": " << server.errorString() << '\n';
        return 1;
    }
    QTextStream(stderr) << "regserver: storing registrations in " << dbPath << '\n';
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
