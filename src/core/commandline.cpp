/*
 * Decides from the joined argument text whether the program only has to print something, and
 * supplies that text. The arguments are first joined into one string, that string is matched
 * against the four help and version spellings, and the resulting request selects the answer.
 * Nothing here prints or exits; that is left to the caller.
 */
#include "core/commandline.h"

#include "core/version.h"

#include <QStringList>

namespace corvane {

// The program name in argv[0] is skipped, so a start without arguments gives an empty text. The
// bytes are decoded in the local 8-bit encoding.
QString joinedArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments.join(QLatin1Char(' '));
}

CommandLineRequest commandLineRequest(const QString &arguments)
{
    // The whole text is compared, not searched: "--help /sw:L" is no help request and falls
    // through to Run.
    if (arguments == u"--help" || arguments == u"-h")
        return CommandLineRequest::Help;
    if (arguments == u"--version" || arguments == u"-V")
        return CommandLineRequest::Version;
    return CommandLineRequest::Run;
}

QString commandLineAnswer(CommandLineRequest request)
{
    // There is no default label, so a compiler that checks enum switches can point out a request
    // added without an answer.
    switch (request) {
    case CommandLineRequest::Run:
        break;
    case CommandLineRequest::Version:
        return QStringLiteral("corvane-register %1\n"
                              "Copyright (C) 2026 Corvane\n"
                              "This is free software under the MIT License; there is NO WARRANTY.\n")
            .arg(programVersion());
    case CommandLineRequest::Help:
        // Used as it stands, without arg(), unlike the version text, whose %1 takes the program
        // version.
        return QStringLiteral(
            "Usage: corvane-register [/ip:X] [/sw:X] [/ve:NNNN]\n"
            "       corvane-register --help | --version\n"
            "\n"
            "Registers a Corvane software product with Corvane, over the Internet or by a\n"
            "printed form to fax. The entries are kept for the next start.\n"
            "\n"
            "The arguments are joined with single spaces into one text. Each switch is\n"
            "found by its first occurrence in it, case-sensitively; its value is the fixed\n"
            "number of characters right after it.\n"
            "  /ip:X      read the product, version and serial number from the label of\n"
            "             drive X: the volume mounted at /mnt/x\n"
            "  /sw:X      the product code (L, V, N, Q or B) when no usable label gives one\n"
            "  /ve:NNNN   the version times 100 in four characters (0310, or 310 and a\n"
            "             blank) when no usable label gives one\n"
            "Without arguments, the entries saved at the last run are loaded.\n"
            "\n"
            "  -h, --help     show this help and exit\n"
            "  -V, --version  show the version and exit\n"
            "Each counts only as the only argument.\n"
            "\n"
            "Environment: CORVANE_REGISTRATION_HOST (host[:port], http://host[:port] or\n"
            "https://host[:port]), http_proxy, https_proxy, no_proxy.\n"
            "See corvane-register(1) for the saved file and the failure numbers.\n");
    }
    // Reached for Run, which leaves the switch by its break.
    return {};
}

} // namespace corvane
