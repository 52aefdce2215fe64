#pragma once

#include "net/transferstate.h"

#include <QString>

namespace corvane {

enum class ReplyOutcome { Success, NotProcessed, Failed };

// Judges the first characters of the server's reply.
ReplyOutcome judgeReply(const QString &reply);

struct OutcomeText
{
    QString status;   // progress window's status line
    QString message;  // the outcome's message box
};

// `email` is the e-mail entry as it stands; the success message names it trimmed.
OutcomeText outcomeText(ReplyOutcome outcome, const QString &email);

// Status line for the steps before the end; empty for any other state.
QString statusLine(TransferState state);
// First line of the failure message, with its trailing carriage return.
QString failureHeadline();
// The two-line failure message: headline, "Error ", code, ": ", info, ".".
QString failureMessage(int code, const QString &info);

} // namespace corvane
