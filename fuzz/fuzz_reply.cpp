// The server's reply as any text, judged and turned into the outcome's message; the reply window
// fitted to any label size; the main window laid out for any size the window system can give.
//
// Input: 16 bytes of sizes, then (split by fuzzinput.h) the reply and the e-mail entry.
#include "fuzzinput.h"
#include "net/reply.h"
#include "layout/layout.h"

#include <cmath>
#include <cstring>

using namespace corvane;
using corvane::fuzz::check;

namespace {

// The texts are spelled out here instead of being taken from the code under test, so a change of
// wording there fails the checks below.
const QString kThanks = QStringLiteral("Thanks for registering,");
const QString kUnable = QStringLiteral("Unable to send registration info.");
// The two leading blanks belong to the text: it is appended straight after a full stop.
const QString kTryAgain = QStringLiteral("  Please try again later, or use the 'Print Faxable Form' option.");

// Works out the expected outcome independently, then compares both the outcome and the texts made
// from it.
void checkReply(const QString &reply, const QString &email)
{
    const ReplyOutcome outcome = judgeReply(reply);
    // Success needs only the prefix, so whatever follows the comma is accepted. The other reply
    // must match in full: one extra character, even a trailing newline, makes it Failed.
    const ReplyOutcome expected = reply.startsWith(kThanks) ? ReplyOutcome::Success
        : reply == kUnable                                  ? ReplyOutcome::NotProcessed
                                                            : ReplyOutcome::Failed;
    check(outcome == expected, "outcome", reply.left(60));

    const OutcomeText text = outcomeText(outcome, email);
    switch (outcome) {
    case ReplyOutcome::Success: {
        QString trimmed = email;
        // Only blanks are stripped, so tabs and line breaks stay in the expected message. An entry
        // of blanks alone ends up empty, and the message then ends in "to ." with nothing between.
        while (trimmed.startsWith(u' '))
            trimmed.remove(0, 1);
        while (trimmed.endsWith(u' '))
            trimmed.chop(1);
        check(text.status == QStringLiteral("Registration Complete."), "success status");
        check(text.message == QStringLiteral("Thank you for registering your Corvane software.\rAn Email confirmation "
                                             "will be sent to ")
                                  + trimmed + u'.',
              "success message", text.message);
        break;
    }
    case ReplyOutcome::NotProcessed:
        check(text.status == QStringLiteral("Unable to process Registration Request."), "not processed status");
        check(text.message == QStringLiteral("The Registration Server received the Registration request, but was "
                                             "unable to process it.")
                                  + kTryAgain,
              "not processed message");
        break;
    case ReplyOutcome::Failed:
        check(text.status == QStringLiteral("Registration was not successful."), "failed status");
        check(text.message == QStringLiteral("Registration was not successful.") + kTryAgain, "failed message");
        break;
    }
}

// Takes the label's size unrestricted, negative values included. A maximum of -1 stands for one
// that is not set.
void checkFit(int width, int height)
{
    const ResponseFit f = fitResponse(width, height);
    const QString detail = QStringLiteral("%1 x %2").arg(width).arg(height);
    check(f.verticalMaximum == -1 || (f.verticalMaximum >= 0 && f.verticalMaximum <= 32767), "vertical maximum", detail);
    check(f.horizontalMaximum == -1 || (f.horizontalMaximum >= 0 && f.horizontalMaximum <= 32767),
          "horizontal maximum", detail);
    // The limits are exclusive: a height of exactly 2175 needs no bar, 2176 does.
    check(f.verticalBar == (height > 2175), "vertical bar", detail);
    check(f.horizontalBar == (width > 5775), "horizontal bar", detail);
    // A vertical bar makes the window 360 wider and moves the Copy button right by the same 360.
    // The checks below pair height and button row likewise, but there the window grows by 345 and
    // the row moves by 360.
    check(f.verticalBar ? f.windowWidth == 6495 && f.copyLeft == 5040 : f.windowWidth == 6135 && f.copyLeft == 4680,
          "width and Copy button", detail);
    check(f.horizontalBar ? f.windowHeight == 3735 && f.closeTop == 2760 : f.windowHeight == 3390 && f.closeTop == 2400,
          "height and button row", detail);
    if (!f.verticalBar)
        check(f.verticalMaximum == -1, "vertical maximum without the bar", detail);
    if (!f.horizontalBar)
        check(f.horizontalMaximum == -1, "horizontal maximum without the bar", detail);
    // Where a maximum is set it is the overflow times 1.5 (1.25), to the nearest whole number.
    // In whole numbers, so that no binary fraction moves a half.
    if (f.verticalMaximum >= 0)
        check(std::llabs(2LL * f.verticalMaximum - 3LL * (height - 2175LL)) <= 1, "vertical maximum value", detail);
    // Scaled by 4, the half-unit rounding tolerance becomes 2. A width of 5777 overflows by 2, or
    // 2.5 after scaling, so 2 and 3 both pass: 8 and 12 are each 2 away from 10.
    if (f.horizontalMaximum >= 0)
        check(std::llabs(4LL * f.horizontalMaximum - 5LL * (width - 5775LL)) <= 2, "horizontal maximum value", detail);
    // Too big for the bar is the only reason not to set one.
    if (f.verticalBar && f.verticalMaximum == -1)
        check((double(height) - 2175) * 1.5 > 32767, "vertical maximum dropped", detail);
    // A width of 31988 gives 32766.25, so its maximum must be set; 31989 gives 32767.5 and may go
    // without.
    if (f.horizontalBar && f.horizontalMaximum == -1)
        check((double(width) - 5775) * 1.25 > 32767, "horizontal maximum dropped", detail);
}

// Folds the raw numbers into the valid range first, then checks the layout and the scrolling
// functions fed from it.
void checkLayout(int width, int height)
{
    // Outer sizes the window system can report: 0 to QWIDGETSIZE_MAX pixels, in twips.
    constexpr long long kLargest = 16777215LL * 15;
    // llabs widens to long long before negating, so the smallest int is handled too, and the
    // remainder fits an int again.
    width = int(std::llabs(width) % (kLargest + 1));
    height = int(std::llabs(height) % (kLargest + 1));
    const RegisterLayout l = registerLayout(width, height);
    const QString detail = QStringLiteral("%1 x %2").arg(width).arg(height);
    check(l.windowWidth == std::max(width, kMinWindowWidth), "layout width", detail);
    check(l.windowHeight == std::max(height, kMinWindowHeight), "layout height", detail);
    check(l.viewportHeight == l.windowHeight - 2060 && l.viewportHeight > 0, "viewport height", detail);
    check(l.scrollBarVisible == (l.viewportHeight < kContentHeight), "scroll bar visibility", detail);
    // The maximum is 1.1 times the hidden height, rounded, and goes negative when the viewport is
    // taller than the content. That is why the checks below clamp it with 0.
    check(std::llabs(10LL * l.scrollMaximum - 11LL * (kContentHeight - l.viewportHeight)) <= 5, "scroll maximum", detail);
    check(l.finishTop > l.privacyTop && l.privacyTop > kViewportTop + l.viewportHeight, "bottom controls order", detail);
    for (const FocusTarget target : {FocusTarget::TextField, FocusTarget::OsList, FocusTarget::ModelList,
                                     FocusTarget::ControllerList, FocusTarget::AppText}) {
        // Content tops are zero or negative once scrolled: unscrolled, part way, and at the end of
        // the bar.
        for (const int top : {0, -700, -l.scrollMaximum}) {
            const int position = autoScrollPosition(target, l.windowHeight, top, l.scrollMaximum);
            check(position == -1 || (position >= 0 && position <= std::max(0, l.scrollMaximum)),
                  "auto-scroll beyond the bar", detail);
        }
    }
    // Both sizes are already folded, so the difference cannot overflow and may have either sign.
    const int limited = limitScrollPosition(height - width, l.scrollMaximum);
    check(limited >= std::min(0, l.scrollMaximum) && limited <= std::max(0, l.scrollMaximum), "limited position",
          detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs under 16 bytes leave the sizes at zero and go whole to the text split.
    int sizes[4] = {};
    if (size >= sizeof sizes) {
        // Copying avoids reading ints from a possibly unaligned address.
        std::memcpy(sizes, data, sizeof sizes);
        data += sizeof sizes;
        size -= sizeof sizes;
    }
    checkFit(sizes[0], sizes[1]);
    checkLayout(sizes[2], sizes[3]);

    const fuzz::Parts parts = fuzz::splitInput(data, size, 2);
    checkReply(parts.texts.at(0), parts.texts.at(1));
    return 0;
}
