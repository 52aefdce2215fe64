/*
 * Starts the program: a help or version request is answered on standard output and ends the run,
 * any other command line opens the registration window. The service objects live as locals of
 * main, are gathered by pointer in one Platform and reach the window with the options. The event
 * loop then runs until the window reports its end.
 */
#include "core/commandline.h"
#include "net/requestbody.h"
#include "qt/qtplatform.h"
#include "qt/qtprinter.h"
#include "qt/waylanddialogs.h"
#include "ui/frmRegister.h"
#include "ui/windowhelpers.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Answered before the window system starts: they need no display and touch no saved file.
    if (const auto request = corvane::commandLineRequest(corvane::joinedArguments(argc, argv));
        request != corvane::CommandLineRequest::Run) {
        const QByteArray answer = corvane::commandLineAnswer(request).toUtf8();
        const bool written = std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout) == size_t(answer.size())
                             && std::fflush(stdout) == 0;
        // A short write or a failed flush, as on a full disk, gives exit status 1.
        return written ? 0 : 1;
    }

    // Must come before QApplication is constructed, because its constructor reads QT_QPA_PLATFORM.
    // An empty answer leaves the variable as it was.
    if (const QByteArray platform = corvane::preferredPlatform([](const char *name) { return qgetenv(name); });
        !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-register"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.register"));
    QApplication::setWindowIcon(corvane::applicationIcon());
    // Secondary windows over the main one under GNOME's Wayland compositor too.
    const corvane::WaylandDialogs waylandDialogs;

    corvane::QtDialogs dialogs;
    corvane::MountVolumeLabels volumeLabels;
    corvane::QtClipboard clipboard;
    corvane::SystemClock clock;
    corvane::QtScreen screen;
    corvane::Platform platform;
    platform.dialogs = &dialogs;
    platform.volumeLabels = &volumeLabels;
    platform.clipboard = &clipboard;
    platform.clock = &clock;
    platform.screen = &screen;
    // Unlike the pointers above, this is a factory: each call makes a new printer that the caller
    // owns.
    platform.openPrinter = [] { return std::make_unique<corvane::QtPrinter>(); };

    corvane::frmRegister::Options options;
    // The switches are found in one text, as the command line was typed.
    options.arguments = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    options.programFolder = QApplication::applicationDirPath();
    options.registrationHost = corvane::registrationHost();

    // Declared after the services it is given, so it is destroyed before them.
    corvane::frmRegister window(platform, options);
    // Queued, so quit runs from the event loop after the emitting code has returned; a signal sent
    // before exec() still takes effect.
    QObject::connect(&window, &corvane::frmRegister::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}
