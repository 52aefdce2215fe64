// The server address as a user or an installer may write it: a value is accepted only in one of
// its four forms and then makes a clean request URL; any other value is refused with a one-line
// reason that quotes it.
//
// Input: the value, as fuzzinput.h reads one text.
#include "fuzzinput.h"
#include "net/serveraddress.h"

#include <QUrl>

using namespace corvane;
using corvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString value = corvane::fuzz::splitInput(data, size, 1).texts.value(0);
    const ServerAddress address = parseServerAddress(value);
    const QString url = registrationUrl(address);

    if (!address.valid) {
        check(url.isEmpty(), "a refused value made a URL", value);
        // The reason quotes the value, or says it is empty.
        check(address.problem.startsWith(value.isEmpty() ? QLatin1String("The registration server address is empty")
                                                         : QLatin1String("The registration server address \"")),
              "reason", value);
        for (const QChar c : address.problem)
            check(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() >= 0xA0), "control character in the reason",
                  address.problem);
        check(address.problem.size() <= 600, "reason too long", address.problem);
        return 0;
    }

    check(address.problem.isEmpty(), "an accepted value with a reason", value);
    check(address.port >= 0 && address.port <= 65535, "port", value);
    const QUrl parsed(url, QUrl::StrictMode);
    check(parsed.isValid(), "URL not valid", url);
    check(parsed.scheme() == (address.secure ? QLatin1String("https") : QLatin1String("http")), "scheme", url);
    check(!parsed.host().isEmpty(), "no host", url);
    check(parsed.userInfo().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment(), "more than a server", url);
    check(parsed.path() == QLatin1String("/scripts/swreg.asp"), "path", url);
    check(parsed.port() == (address.port == 0 ? -1 : address.port), "port in the URL", url);
    // The same value must read the same way twice.
    const ServerAddress again = parseServerAddress(value);
    check(again.valid && registrationUrl(again) == url, "not deterministic", value);
    return 0;
}
