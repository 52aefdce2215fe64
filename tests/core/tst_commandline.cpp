/*
 * Feeds argument vectors through joining, classification and the printed answer, one table row at
 * a time. A row holds the arguments, the text they should join into and the request expected for
 * that text. The joined result itself is what gets classified, so the two steps are tested as the
 * chain they form.
 */
#include "core/commandline.h"

#include <QTest>
#include <vector>

using namespace corvane;

// Lets the request type be stored in a table column and fetched back by QFETCH.
Q_DECLARE_METATYPE(corvane::CommandLineRequest)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
};

// Rows are argv as the shell passes it, so the joining is part of every case.
void TestCommandLine::request_data()
{
    QTest::addColumn<QList<QByteArray>>("argv");
    QTest::addColumn<QString>("text");
    QTest::addColumn<CommandLineRequest>("expected");

    using R = CommandLineRequest;
    // Help and version are recognised when the whole joined text equals the option; the rows below
    // that add anything to it expect Run.
    QTest::addRow("--help") << QList<QByteArray>{"--help"} << "--help" << R::Help;
    QTest::addRow("-h") << QList<QByteArray>{"-h"} << "-h" << R::Help;
    QTest::addRow("--version") << QList<QByteArray>{"--version"} << "--version" << R::Version;
    QTest::addRow("-V") << QList<QByteArray>{"-V"} << "-V" << R::Version;

    QTest::addRow("no arguments") << QList<QByteArray>{} << "" << R::Run;
    // Joins to the same empty text as no arguments at all, so the two cases can't be told apart
    // afterwards.
    QTest::addRow("one empty argument") << QList<QByteArray>{""} << "" << R::Run;
    QTest::addRow("switches") << QList<QByteArray>{"/ip:D", "/sw:L", "/ve:310"} << "/ip:D /sw:L /ve:310" << R::Run;
    QTest::addRow("--help before a switch") << QList<QByteArray>{"--help", "/sw:L"} << "--help /sw:L" << R::Run;
    QTest::addRow("--help after a switch") << QList<QByteArray>{"/sw:L", "--help"} << "/sw:L --help" << R::Run;
    QTest::addRow("both") << QList<QByteArray>{"--version", "--help"} << "--version --help" << R::Run;
    // An empty argument still brings its separating blank, and the text isn't trimmed: " --help"
    // differs from "--help".
    QTest::addRow("empty argument before") << QList<QByteArray>{"", "--help"} << " --help" << R::Run;
    QTest::addRow("empty argument after") << QList<QByteArray>{"-V", ""} << "-V " << R::Run;
    QTest::addRow("blank inside the argument") << QList<QByteArray>{"--help "} << "--help " << R::Run;
    QTest::addRow("tab after") << QList<QByteArray>{"-h\t"} << "-h\t" << R::Run;
    QTest::addRow("upper case help") << QList<QByteArray>{"--HELP"} << "--HELP" << R::Run;
    QTest::addRow("-H") << QList<QByteArray>{"-H"} << "-H" << R::Run;
    QTest::addRow("-v") << QList<QByteArray>{"-v"} << "-v" << R::Run;
    QTest::addRow("single dash help") << QList<QByteArray>{"-help"} << "-help" << R::Run;
    QTest::addRow("abbreviated") << QList<QByteArray>{"--vers"} << "--vers" << R::Run;
    QTest::addRow("with a value") << QList<QByteArray>{"--help=all"} << "--help=all" << R::Run;
    QTest::addRow("combined short") << QList<QByteArray>{"-hV"} << "-hV" << R::Run;
    QTest::addRow("split by the shell") << QList<QByteArray>{"--he", "lp"} << "--he lp" << R::Run;
    QTest::addRow("slash question mark") << QList<QByteArray>{"/?"} << "/?" << R::Run;
    // The two bytes C3 A9 must be decoded as UTF-8 into the one character U+00E9.
    QTest::addRow("UTF-8 argument") << QList<QByteArray>{"/sw:\xc3\xa9"} << "/sw:\u00e9" << R::Run;
}

void TestCommandLine::request()
{
    QFETCH(QList<QByteArray>, argv);
    QFETCH(QString, text);
    QFETCH(CommandLineRequest, expected);

    // Slot 0 is the program name, which the expected texts leave out. The pointers borrow from
    // argv's byte arrays, which outlive the call.
    std::vector<const char *> pointers{"corvane-register"};
    for (const QByteArray &argument : argv)
        pointers.push_back(argument.constData());
    // Ends the array with a null as a real argv does. The count passed below leaves it out: two
    // arguments make four pointers and a count of 3.
    pointers.push_back(nullptr);

    const QString joined = joinedArguments(int(pointers.size()) - 1, pointers.data());
    QCOMPARE(joined, text);
    QCOMPARE(commandLineRequest(joined), expected);
    // Only the two answers have something to print; the program has none.
    QCOMPARE(commandLineAnswer(expected).isEmpty(), expected == CommandLineRequest::Run);
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
