// A stand-in for Corvane's registration server, for trying the program out and for tests.

#include "log.h"
#include "server.h"
#include "store.h"
#include "tls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Exit status 2 marks a wrong command line; failures while listing or starting the server give 1.
int usageError(const QString &message)
{
    QTextStream(stderr) << "regserver: " << message << "\nTry 'regserver --help'.\n";
    return 2;
}

} // namespace

// Works in two modes that share little but the choice of database: --list prints and returns,
// while --port checks the remaining options, loads TLS if asked and enters the event loop. Options
// are checked before the database or the port is touched, so a wrong command line changes nothing
// on disk.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Both names go into the per-user data folder, so they must be set before defaultPath() is
    // first called, which already happens for the help text.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("corvane-regserver"));
    // The base-directory rules say a relative XDG_DATA_HOME is to be ignored; Qt 6.4 would put
    // the database under whatever folder the server was started in.
    if (const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME"); !dataHome.isEmpty() && QDir::isRelativePath(dataHome))
        qunsetenv("XDG_DATA_HOME");

    using namespace corvane::regserver;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Receives registrations from corvane-register on 127.0.0.1 and keeps them in an SQLite file.\n"
        "It answers POST /scripts/swreg.asp with \"Thanks for registering, <Name>\" once the\n"
        "registration is stored, and with \"Unable to send registration info.\" when it cannot be.\n"
        "\n"
        "With --tls-cert and --tls-key it serves HTTPS instead of HTTP on the same address.\n"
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
                                           QStringLiteral("Time a client has from connecting (TLS handshake included) to the end "
                                                          "of its request (default 10000)."),
                                           QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption certificateOption(QStringLiteral("tls-cert"),
                                               QStringLiteral("Serve HTTPS with the PEM certificate in <file> (the server's "
                                                              "certificate first, then any intermediate ones); needs --tls-key."),
                                               QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("The PEM private key of the --tls-cert certificate, not encrypted."),
                                       QStringLiteral("file"));
    parser.addOptions({portOption, dbOption, listOption, timeoutOption, certificateOption, keyOption});
    // process() ends the program itself for --help and for options it does not know, so nothing
    // below runs then.
    parser.process(app);
    installLogHandler();

    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    const QString dbPath = parser.isSet(dbOption) ? parser.value(dbOption) : RegistrationStore::defaultPath();

    // This branch returns on every path, so the demand for --port below applies only to serving.
    if (parser.isSet(listOption)) {
        if (parser.isSet(portOption))
            return usageError(QStringLiteral("--list and --port do not go together"));
        if (parser.isSet(certificateOption) || parser.isSet(keyOption))
            return usageError(QStringLiteral("--list serves nothing: --tls-cert and --tls-key do not go with it"));
        QTextStream out(stdout);
        QString error;
        const bool ok = RegistrationStore::list(dbPath, out, error);
        // Flushed before an error is reported, so that rows already written come out ahead of the
        // message.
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
    // toUInt() clears ok for an empty, negative or non-numeric text. The range check keeps the
    // later cast to quint16 lossless: 70000 would otherwise turn into port 4464.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return usageError(QStringLiteral("--port wants a number from 0 to 65535"));
    ServerLimits limits;
    limits.readTimeoutMs = parser.value(timeoutOption).toInt(&ok);
    if (!ok || limits.readTimeoutMs <= 0)
        return usageError(QStringLiteral("--read-timeout-ms wants a positive number"));

    // The two differ exactly when one option is given without the other.
    if (parser.isSet(certificateOption) != parser.isSet(keyOption))
        return usageError(QStringLiteral("--tls-cert and --tls-key go together: give both for HTTPS, neither for HTTP"));
    // Left empty, this makes the server speak plain HTTP.
    std::optional<QSslConfiguration> tls;
    if (parser.isSet(certificateOption)) {
        QSslConfiguration configuration;
        QString error;
        // The check runs only on a configuration that loaded, and either failure ends the program
        // before a port is opened.
        if (!loadTlsConfiguration(parser.value(certificateOption), parser.value(keyOption),
                                                      configuration, error)
            || !checkTlsConfiguration(configuration, error)) {
            logLine(QStringLiteral("cannot serve HTTPS with %1 and %2: %3")
                        .arg(parser.value(certificateOption), parser.value(keyOption), error));
            return 1;
        }
        logLine(describeCertificate(configuration));
        tls = configuration;
    }

    // Only the path is kept for now: an unusable database shows when the first registration
    // arrives, not here. The server holds a reference to the store, so the store is declared first
    // and destroyed last.
    RegistrationStore store(dbPath);
    RegistrationServer server(store, limits, tls);
    // Loopback only: this is a tool for one machine, and what it stores is personal data.
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        logLine(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.errorString()));
        return 1;
    }
    logLine(QStringLiteral("storing registrations in %1").arg(dbPath));
    // Prints the port actually bound, which matters with --port 0. The flush is needed because
    // stdout is usually block-buffered when it is a pipe, and a program waiting for this line
    // would otherwise not see it.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
