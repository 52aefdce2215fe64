#include "net/reply.h"

#include "core/record.h"

namespace corvane {

namespace {

const QString kThanks = QStringLiteral("Thanks for registering,");
const QString kUnable = QStringLiteral("Unable to send registration info.");
const QString kTryAgain = QStringLiteral("  Please try again later, or use the 'Print Faxable Form' option.");

} // namespace

ReplyOutcome judgeReply(const QString &reply)
{
    if (reply.size() > 22 && reply.startsWith(kThanks, Qt::CaseSensitive))
        return ReplyOutcome::Success;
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
    case ReplyOutcome::Failed:
        break;
    }
    return {QStringLiteral("Registration was not successful."),
            QStringLiteral("Registration was not successful.") + kTryAgain};
}

QString statusLine(int state)
{
    switch (state) {
    case 1: return QStringLiteral("Looking for Registration Server...");
    case 2: return QStringLiteral("Found Registration Server.");
    case 3: return QStringLiteral("Connecting to Registration Server...");
    case 4: return QStringLiteral("Connected to Registration Server.");
    case 5: return QStringLiteral("Sending Registration Data...");
    case 6: return QStringLiteral("Registration Data Sent.");
    case 7: return QStringLiteral("Receiving Acknowledgement...");
    case 8: return QStringLiteral("Acknowledgement Received.");
    case 9: return QStringLiteral("Disconnecting from Registration Server...");
    case 10: return QStringLiteral("Disconnected from Registration Server.");
    default: return {};
    }
}

QString failureHeadline()
{
    return QStringLiteral("An Error Occurred During Registration.  Please Try Again Later.") + u'\r';
}

QString failureMessage(int code, const QString &info)
{
    return failureHeadline() + QStringLiteral("Error ") + QString::number(code) + QStringLiteral(": ") + info
        + u'.';
}

} // namespace corvane
