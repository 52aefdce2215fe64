/*
 * Pins down how the text that a registration server sends back is judged, and the exact wording
 * that goes with each stage and result. judgeReply sorts the raw reply into Success, NotProcessed
 * or Failed; outcomeText turns such an outcome and the e-mail address into a status and a message,
 * while statusLine words the stages of the transfer before that. Texts are compared whole, double
 * spaces and carriage returns included, so a change of wording has to be made here too. No server
 * is contacted, and no state passes between rows.
 */
#include "net/reply.h"

#include <QTest>

using namespace corvane;

// Lets a ReplyOutcome travel through a test data column as a QVariant. The macro belongs outside
// any namespace, hence the full name.
Q_DECLARE_METATYPE(corvane::ReplyOutcome)

namespace {

// The two leading spaces are part of the text, as it is appended straight to a sentence ending in
// a full stop.
const QString kTryAgain = QStringLiteral("  Please try again later, or use the 'Print Faxable Form' option.");

} // namespace

class TestReply : public QObject
{
    Q_OBJECT

private slots:
    void judgesReply_data();
    void judgesReply();
    void outcomeTexts_data();
    void outcomeTexts();
    void statusLines_data();
    void statusLines();
    void failureMessage();
};

void TestReply::judgesReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<ReplyOutcome>("outcome");

    const QString thanks = QStringLiteral("Thanks for registering,");
    const QString unable = QStringLiteral("Unable to send registration info.");
    // Guards the samples themselves: with a typo in either, the rows below would test something
    // else. A failure here returns before any row is added.
    QCOMPARE(thanks.size(), 23);
    QCOMPARE(unable.size(), 33);

    QTest::addRow("exactly the 23 characters") << thanks << ReplyOutcome::Success;
    QTest::addRow("prefix and a name") << thanks + QStringLiteral(" Ann Lee") << ReplyOutcome::Success;
    QTest::addRow("prefix and a line break") << thanks + QStringLiteral("\r\n") << ReplyOutcome::Success;
    // What follows the 23 characters does not matter, so even markup after them leaves a success.
    QTest::addRow("prefix, then an HTML page") << thanks + QStringLiteral("<br><html></html>") << ReplyOutcome::Success;
    QTest::addRow("lower-case first letter") << QStringLiteral("thanks for registering, Ann") << ReplyOutcome::Failed;
    QTest::addRow("upper-case R") << QStringLiteral("Thanks for Registering, Ann") << ReplyOutcome::Failed;
    // Nothing is trimmed before the comparison: the prefix must start at the very first character.
    QTest::addRow("leading space") << QStringLiteral(" ") + thanks << ReplyOutcome::Failed;
    QTest::addRow("leading line break") << QStringLiteral("\r\n") + thanks << ReplyOutcome::Failed;
    QTest::addRow("the words in the middle") << QStringLiteral("OK ") + thanks << ReplyOutcome::Failed;
    QTest::addRow("22 characters, no comma") << QStringLiteral("Thanks for registering") << ReplyOutcome::Failed;
    QTest::addRow("23 characters, other last one") << QStringLiteral("Thanks for registering!") << ReplyOutcome::Failed;
    QTest::addRow("unable, exact") << unable << ReplyOutcome::NotProcessed;
    // Unlike the thanks, this sentence must be the whole reply: a line break after it, or its
    // first 32 characters without the full stop, already mean Failed.
    QTest::addRow("unable with CR LF after") << unable + QStringLiteral("\r\n") << ReplyOutcome::Failed;
    QTest::addRow("unable with LF after") << unable + QStringLiteral("\n") << ReplyOutcome::Failed;
    QTest::addRow("unable with a space before") << QStringLiteral(" ") + unable << ReplyOutcome::Failed;
    QTest::addRow("unable without full stop") << unable.chopped(1) << ReplyOutcome::Failed;
    QTest::addRow("unable, lower case") << unable.toLower() << ReplyOutcome::Failed;
    QTest::addRow("empty") << QString() << ReplyOutcome::Failed;
    QTest::addRow("an error page") << QStringLiteral("<html><body>500 Internal Server Error</body></html>")
                                   << ReplyOutcome::Failed;
}

void TestReply::judgesReply()
{
    QFETCH(QString, reply);
    QFETCH(ReplyOutcome, outcome);
    QCOMPARE(judgeReply(reply), outcome);
}

void TestReply::outcomeTexts_data()
{
    QTest::addColumn<ReplyOutcome>("outcome");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");

    const QString thankYou = QStringLiteral("Thank you for registering your Corvane software.\r"
                                            "An Email confirmation will be sent to ");
    QTest::addRow("success") << ReplyOutcome::Success << QStringLiteral("ann@example.com")
                             << QStringLiteral("Registration Complete.")
                             << thankYou + QStringLiteral("ann@example.com.");
    // The address is trimmed, so that the full stop follows it directly.
    QTest::addRow("success, e-mail with spaces around")
        << ReplyOutcome::Success << QStringLiteral("   ann@example.com  ") << QStringLiteral("Registration Complete.")
        << thankYou + QStringLiteral("ann@example.com.");
    // An empty address gets no wording of its own; the message then ends in "sent to .".
    QTest::addRow("success, empty e-mail") << ReplyOutcome::Success << QString()
                                           << QStringLiteral("Registration Complete.") << thankYou + u'.';
    QTest::addRow("not processed")
        << ReplyOutcome::NotProcessed << QStringLiteral("ann@example.com")
        << QStringLiteral("Unable to process Registration Request.")
        << QStringLiteral("The Registration Server received the Registration request, but was unable to process it.")
            + kTryAgain;
    QTest::addRow("failed") << ReplyOutcome::Failed << QStringLiteral("ann@example.com")
                            << QStringLiteral("Registration was not successful.")
                            << QStringLiteral("Registration was not successful.") + kTryAgain;
}

void TestReply::outcomeTexts()
{
    QFETCH(ReplyOutcome, outcome);
    QFETCH(QString, email);
    QFETCH(QString, status);
    QFETCH(QString, message);

    const OutcomeText text = outcomeText(outcome, email);
    QCOMPARE(text.status, status);
    QCOMPARE(text.message, message);
}

void TestReply::statusLines_data()
{
    QTest::addColumn<TransferState>("state");
    QTest::addColumn<QString>("line");

    QTest::addRow("1") << TransferState::Resolving << QStringLiteral("Looking for Registration Server...");
    QTest::addRow("2") << TransferState::Resolved << QStringLiteral("Found Registration Server.");
    QTest::addRow("3") << TransferState::Connecting << QStringLiteral("Connecting to Registration Server...");
    QTest::addRow("4") << TransferState::Connected << QStringLiteral("Connected to Registration Server.");
    QTest::addRow("5") << TransferState::Requesting << QStringLiteral("Sending Registration Data...");
    QTest::addRow("6") << TransferState::RequestSent << QStringLiteral("Registration Data Sent.");
    QTest::addRow("7") << TransferState::Receiving << QStringLiteral("Receiving Acknowledgement...");
    QTest::addRow("8") << TransferState::ResponseReceived << QStringLiteral("Acknowledgement Received.");
    QTest::addRow("9") << TransferState::Disconnecting << QStringLiteral("Disconnecting from Registration Server...");
    QTest::addRow("10") << TransferState::Disconnected << QStringLiteral("Disconnected from Registration Server.");
    // An empty line means that the text comes from elsewhere: failureMessage words a failure,
    // outcomeText a completed reply.
    QTest::addRow("11, failure has its own text") << TransferState::Failed << QString();
    QTest::addRow("12, the reply decides") << TransferState::ResponseCompleted << QString();
    // Numbers that name no state.
    QTest::addRow("0") << TransferState(0) << QString();
    // An enum variable can hold a number without an enumerator, so statusLine needs an answer for
    // these as well: an empty line.
    QTest::addRow("13") << TransferState(13) << QString();
    QTest::addRow("-1") << TransferState(-1) << QString();
}

void TestReply::statusLines()
{
    QFETCH(TransferState, state);
    QFETCH(QString, line);
    QCOMPARE(statusLine(state), line);
}

void TestReply::failureMessage()
{
    const QString headline = QStringLiteral("An Error Occurred During Registration.  Please Try Again Later.\r");
    QCOMPARE(failureHeadline(), headline);
    // Inside the class this slot hides the function of the same name, so corvane:: is needed;
    // without it the compiler would find the slot, which takes no arguments. The closing full stop
    // comes from the function, as the text passed in has none.
    QCOMPARE(corvane::failureMessage(12029, QStringLiteral("Cannot connect to the registration server: Connection refused")),
             headline + QStringLiteral("Error 12029: Cannot connect to the registration server: Connection refused."));
    // Code 0 and an empty text get no special treatment: the frame stays, with a lone space
    // between colon and full stop.
    QCOMPARE(corvane::failureMessage(0, QString()), headline + QStringLiteral("Error 0: ."));
}

QTEST_GUILESS_MAIN(TestReply)
#include "tst_reply.moc"
