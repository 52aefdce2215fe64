// corvane-bench-minimalpost --body FILE --box-title TEXT
//
// The reference for the first click: the least a Qt Widgets program does to post a registration.
// One window the size of the registration window, one button where "Register via Internet" is;
// a click posts FILE's bytes with the same Content-Type to the server named by
// CORVANE_REGISTRATION_HOST (host:port) through QNetworkAccessManager, and the finished reply
// brings up a message box titled TEXT. The bench drives it exactly as it drives corvane-register.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-bench-minimalpost"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    QString bodyPath;
    QString title;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--body") == 0)
            bodyPath = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--box-title") == 0)
            title = QString::fromLocal8Bit(argv[i + 1]);
    }
    QFile file(bodyPath);
    const QByteArray host = qgetenv("CORVANE_REGISTRATION_HOST");
    if (!file.open(QIODevice::ReadOnly) || host.isEmpty()) {
        std::fprintf(stderr, "usage: CORVANE_REGISTRATION_HOST=host:port corvane-bench-minimalpost --body FILE --box-title TEXT\n");
        return 2;
    }
    const QByteArray body = file.readAll();
    const QUrl url(QStringLiteral("http://%1/scripts/swreg.asp").arg(QString::fromLatin1(host)));

    QNetworkAccessManager network;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal post"));
    // The registration window's client area on a screen 600 pixels high or more, and its finish
    // button 29 pixels above the bottom edge, 8 from the left.
    window.resize(480, 545);
    QPushButton button(QStringLiteral("Register via &Internet"), &window);
    button.setGeometry(8, 545 - 29, 121, 25);
    button.setDefault(true);

    QObject::connect(&button, &QPushButton::clicked, &window, [&] {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = network.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, &window, [&window, reply, &title] {
            reply->deleteLater();
            const bool thanked = reply->read(1024).startsWith("Thanks for registering,");
            QApplication::beep();
            QMessageBox::information(&window, title,
                                     thanked ? QStringLiteral("Thank you for registering your Corvane software.\n"
                                                               "An Email confirmation will be sent to you.")
                                             : QStringLiteral("Registration was not successful."));
        });
    });
    window.show();
    return app.exec();
}
