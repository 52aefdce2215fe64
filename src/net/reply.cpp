/*
 * Turns the server's reply, or the state of a transfer, into texts for the user. judgeReply sorts
 * the reply into an outcome, which outcomeText maps to a status line and a message; statusLine
 * covers the steps on the way, and failureMessage words an error that has a code. None of them
 * keeps state between calls.
 */
#include "net/reply.h"

#include "core/fields.h"

namespace corvane {

namespace {

const QString kThanks = QStringLiteral("Thanks for registering,");
const QString kUnable = QStringLiteral("Unable to send registration info.");
// The two leading blanks separate this from the sentence it is appended to.
const QString kTryAgain = QStringLiteral("  Please try again later, or use the 'Print Faxable Form' option.");

} // namespace

ReplyOutcome judgeReply(const QString &reply)
{
    // The shortest reply that passes has 23 characters, the length of kThanks itself, so anything
    // may follow the comma. Case must match, and a leading blank already fails.
    if (reply.size() > 22 && reply.startsWith(kThanks, Qt::CaseSensitive))
        return ReplyOutcome::Success;
    // Unlike the thanks, this must be the whole reply: a trailing line break makes it Failed.
    if (reply.size() > 22 && reply == kUnable)
        return ReplyOutcome::NotProcessed;
    return ReplyOutcome::Failed;
}

OutcomeText outcomeText(ReplyOutcome outcome, const QString &email)
{
    switch (outcome) {
    case ReplyOutcome::Success:
        return {QStringLiteral("Registration Complete."),
                QStringLiteral("Thank you for registering your Corvane software.") + u'\r'
                    + QStringLiteral("An Email confirmation will be sent to ") + trimBlanks(email) + u'.'};
    case ReplyOutcome::NotProcessed:
        return {QStringLiteral("Unable to process Registration Request."),
                QStringLiteral("The Registration Server received the Registration request, but was unable "
                               "to process it.")
                    + kTryAgain};
    // Leaves the switch for the return below it, which also gives a value outside the enum a text.
    case ReplyOutcome::Failed:
        break;
    }
    return {QStringLiteral("Registration was not successful."),
            QStringLiteral("Registration was not successful.") + kTryAgain};
}

QString statusLine(TransferState state)
{
    switch (state) {
    case TransferState::Resolving: return QStringLiteral("Looking for Registration Server...");
    case TransferState::Resolved: return QStringLiteral("Found Registration Server.");
    case TransferState::Connecting: return QStringLiteral("Connecting to Registration Server...");
    case TransferState::Connected: return QStringLiteral("Connected to Registration Server.");
    case TransferState::Requesting: return QStringLiteral("Sending Registration Data...");
    case TransferState::RequestSent: return QStringLiteral("Registration Data Sent.");
    case TransferState::Receiving: return QStringLiteral("Receiving Acknowledgement...");
    case TransferState::ResponseReceived: return QStringLiteral("Acknowledgement Received.");
    case TransferState::Disconnecting: return QStringLiteral("Disconnecting from Registration Server...");
    case TransferState::Disconnected: return QStringLiteral("Disconnected from Registration Server.");
    case TransferState::Failed:
    case TransferState::ResponseCompleted:
        break;
    }
    return {};
}

QString failureHeadline()
{
    return QStringLiteral("An Error Occurred During Registration.  Please Try Again Later.") + u'\r';
}

QString failureMessage(int code, const QString &info)
{
    // Code 5 with info "timed out" gives the headline, then "Error 5: timed out." after the
    // carriage return. The full stop is added here even if info already ends in one.
    return failureHeadline() + QStringLiteral("Error ") + QString::number(code) + QStringLiteral(": ") + info
        + u'.';
}

} // namespace corvane
