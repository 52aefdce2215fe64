// The failure numbers and their texts are written down in the documentation and the manual page;
// the program's own texts are the source. This test reads those documents and fails when one of
// them lists a number the program does not have, misses one it has, or words a text differently.
//
// Documents quote each text exactly, with a placeholder where the program puts in a value:
// <server>, <proxy>, <address>, <reason>, <seconds>. In docs/administration.md, and wherever the README or another
// page of docs/ lists them, a table row reads
//     | 12007 | `The server name "<server>" could not be resolved` | ...
// and in the manual page's DIAGNOSTICS section a number is a ".TP" tag ".B 12007" followed by its
// texts, each as ".IP \(bu 2" and the text on the lines up to the next request (\fIserver\fP for
// the placeholder).

#include "net/failures.h"
#include "net/serveraddress.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <utility>

using namespace corvane;

namespace {

using Entry = std::pair<int, QString>;
using Entries = QSet<Entry>;

QString describe(const Entries &entries)
{
    QList<Entry> sorted(entries.cbegin(), entries.cend());
    std::sort(sorted.begin(), sorted.end());
    QString out;
    for (const Entry &e : sorted)
        out += QStringLiteral("\n    %1  %2").arg(e.first).arg(e.second);
    return out;
}

QSet<int> numbersOf(const Entries &entries)
{
    QSet<int> out;
    for (const Entry &e : entries)
        out.insert(e.first);
    return out;
}

QString numbers(const QSet<int> &set)
{
    QList<int> sorted(set.cbegin(), set.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (const int n : sorted)
        out << QString::number(n);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}

QString placeholderFor(TransferFailure::Kind kind)
{
    switch (kind) {
    case TransferFailure::ProxyNameNotFound:
    case TransferFailure::ProxyCannotConnect:
    case TransferFailure::ProxyLoginNeeded:
    case TransferFailure::ProxyLoginRefused:
    case TransferFailure::ProxyInvalidReply:
    case TransferFailure::ProxyClosed:
    case TransferFailure::ProxyRefusedTunnel:
    case TransferFailure::ProxyLoginUnreadable:
    case TransferFailure::ProxyLoginUnsupported:
    case TransferFailure::ProxyKerberosFailed:
        return QStringLiteral("<proxy>");
    case TransferFailure::InvalidRequest:
    case TransferFailure::NameNotFound:
    case TransferFailure::CannotConnect:
    case TransferFailure::TimedOut:
    case TransferFailure::InvalidReply:
    case TransferFailure::ConnectionAborted:
    case TransferFailure::SecureChannelFailed:
    case TransferFailure::AnswerNotTls:
    case TransferFailure::ClosedInHandshake:
    case TransferFailure::CertificateUntrusted:
    case TransferFailure::CertificateNameMismatch:
    case TransferFailure::CertificateDateInvalid:
    case TransferFailure::Internal:
        break;
    }
    return QStringLiteral("<server>");
}

// Every (number, text) the program can show after "Error " in a failed registration.
Entries programTexts()
{
    Entries out;
    const QString reason = QStringLiteral("<reason>");
    // Internal is the last kind; the switch above fails to compile (-Wswitch) when one is added
    // without a placeholder, and this loop then reaches it.
    for (int k = 0; k <= TransferFailure::Internal; ++k) {
        const auto kind = TransferFailure::Kind(k);
        QString text = describeFailure({kind, placeholderFor(kind), reason, 30}).info;
        text.replace(QStringLiteral("30 seconds"), QStringLiteral("<seconds> seconds"));
        const int code = describeFailure({kind}).code;
        // A text that is only the caller's reason has no wording of its own to keep in step, but
        // its number still belongs in the list.
        out.insert({code, text != reason ? text : QString()});
    }
    out.insert({describeFailure({TransferFailure::Internal}).code, describeFailure({TransferFailure::Internal}).info});

    // The address is judged before any request is made; these are the texts of that refusal.
    const auto refusal = [](const QString &value) {
        QString text = parseServerAddress(value).problem;
        if (text.isEmpty())     // accepted after all: a text that no document can list
            return QStringLiteral("(accepted: %1)").arg(value);
        if (!value.isEmpty())
            text.replace(value, QStringLiteral("<address>"));
        return text;
    };
    // One value for each way an address is refused: a new way that words its refusal differently
    // shows up here as a text no document lists.
    static const char *const refusedValues[] = {
        "", "reg.example.com/path", "user@reg.example.com", "reg.example.com?x", "reg example.com",
        "ftp://reg.example.com", "-reg.example.com", "[::1", "reg.example.com:", "reg.example.com:0",
        "reg.example.com:65536", "reg.example.com:8o",
    };
    for (const char *value : refusedValues)
    {
        const FailureText failure = describeFailure({TransferFailure::InvalidRequest, {}, refusal(QString::fromLatin1(value))});
        out.insert({failure.code, failure.info});
    }

    // Numbers with texts of their own need no empty entry.
    Entries withText;
    for (const Entry &e : std::as_const(out)) {
        if (!e.second.isEmpty())
            withText.insert({e.first, QString()});
    }
    return out - withText;
}

QString readSource(const QString &relative)
{
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Rows of a Markdown table whose first cell is a failure number; the second cell is its text, quoted
// as code, or empty for a number whose text is only the reason it is given.
Entries markdownTexts(const QString &document)
{
    static const QRegularExpression row(QStringLiteral(R"(^\|\s*(12\d\d\d)\s*\|([^|]*)\|)"),
                                        QRegularExpression::MultilineOption);
    Entries out;
    for (const QRegularExpressionMatch &m : row.globalMatch(document)) {
        QString text = m.captured(2).trimmed();
        if (text.size() >= 2 && text.startsWith(u'`') && text.endsWith(u'`'))
            text = text.mid(1, text.size() - 2);
        out.insert({m.captured(1).toInt(), text});
    }
    return out;
}

QString roffToText(QString line)
{
    static const QRegularExpression italic(QStringLiteral(R"(\\fI(.*?)\\f[PR])"));
    line.replace(italic, QStringLiteral("<\\1>"));
    line.replace(QStringLiteral("\\(dq"), QStringLiteral("\""));
    line.replace(QStringLiteral("\\(aq"), QStringLiteral("'"));
    line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    line.replace(QStringLiteral("\\&"), QString());
    return line;
}

Entries manualTexts(const QString &document)
{
    static const QRegularExpression numberTag(QStringLiteral(R"(^\.B (12\d\d\d)$)"));
    Entries out;
    bool inDiagnostics = false;
    bool afterTag = false;
    int number = 0;
    bool numberHasText = false;
    QString text;       // the text being read, its lines joined as roff fills them
    bool inText = false;
    const auto endText = [&] {
        if (inText && number != 0) {
            out.insert({number, roffToText(text)});
            numberHasText = true;
        }
        inText = false;
        text.clear();
    };
    const auto endNumber = [&] {
        endText();
        if (number != 0 && !numberHasText)
            out.insert({number, QString()});
        number = 0;
        numberHasText = false;
    };
    for (const QString &line : document.split(u'\n')) {
        const bool request = line.startsWith(u'.') || line.startsWith(u'\'');
        if (line.startsWith(QLatin1String(".SH"))) {
            endNumber();
            inDiagnostics = line == QLatin1String(".SH DIAGNOSTICS");
            continue;
        }
        if (!inDiagnostics)
            continue;
        if (!request) {
            if (inText)
                text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + line.trimmed();
            afterTag = false;
            continue;
        }
        endText();
        const QRegularExpressionMatch m = numberTag.match(line);
        if (afterTag && m.hasMatch()) {
            endNumber();
            number = m.captured(1).toInt();
        } else if (line == QLatin1String(".IP \\(bu 2")) {
            inText = true;
        } else if (line == QLatin1String(".PP")) {
            endNumber();
        }
        afterTag = line == QLatin1String(".TP");
    }
    endNumber();
    return out;
}

} // namespace

class TestFailureNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programTextsAreFound();
    void documentsAgree_data();
    void documentsAgree();
};

void TestFailureNumbers::programTextsAreFound()
{
    // The comparison below means something only if the program's list is what it shows.
    const Entries texts = programTexts();
    QVERIFY(texts.contains({12007, QStringLiteral("The server name \"<server>\" could not be resolved")}));
    QVERIFY(texts.contains({12002, QStringLiteral("The registration server did not answer within <seconds> seconds")}));
    QVERIFY(texts.contains({12005, QStringLiteral("The registration server address \"<address>\" is not valid: "
                                                  "the port must be a number from 1 to 65535")}));
    QVERIFY(texts.contains({12004, QStringLiteral("An internal error occurred")}));
    QVERIFY(!texts.contains({12005, QString()}));
}

void TestFailureNumbers::documentsAgree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("required");    // must hold the list, not merely agree where it has one

    QTest::addRow("manual page") << QStringLiteral("packaging/corvane-register.1.in") << true << true;
    QTest::addRow("administration guide") << QStringLiteral("docs/administration.md") << false << true;
    QTest::addRow("README") << QStringLiteral("README.md") << false << false;
    const QDir docs(QStringLiteral(CORVANE_SOURCE_DIR "/docs"));
    for (const QString &name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        if (name != QLatin1String("administration.md"))
            QTest::addRow("%s", qPrintable(name)) << QStringLiteral("docs/") + name << false << false;
    }
}

void TestFailureNumbers::documentsAgree()
{
    QFETCH(QString, path);
    QFETCH(bool, manual);
    QFETCH(bool, required);

    const QString document = readSource(path);
    QVERIFY2(!document.isEmpty(), qPrintable(path + QStringLiteral(" cannot be read")));
    const Entries listed = manual ? manualTexts(document) : markdownTexts(document);
    if (listed.isEmpty() && !required)
        return;

    const Entries program = programTexts();
    const Entries extra = listed - program;
    const Entries missing = program - listed;
    if (extra.isEmpty() && missing.isEmpty())
        return;
    // The whole difference first: a failure message is cut short.
    qInfo().noquote() << path << "disagrees with the program.\n  Listed but not shown by the program:"
                      << describe(extra) << "\n  Shown by the program but not listed:" << describe(missing);
    QFAIL(qPrintable(path + QStringLiteral(": numbers listed that the program lacks: ")
                     + numbers(numbersOf(listed) - numbersOf(program)) + QStringLiteral("; numbers not listed: ")
                     + numbers(numbersOf(program) - numbersOf(listed)) + QStringLiteral("; %1 texts differ")
                                                                              .arg(extra.size() + missing.size())));
}

QTEST_MAIN(TestFailureNumbers)
#include "tst_failurenumbers.moc"
