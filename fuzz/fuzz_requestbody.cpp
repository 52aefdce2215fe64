// The request body from any nineteen values: printable ASCII, nineteen pairs with the keys in
// order, and a standard form decoder gives back exactly what was entered.
//
// Input: the nineteen values in key order, split by fuzzinput.h.
#include "core/cp1252.h"
#include "fuzzinput.h"
#include "net/requestbody.h"

#include <QRegularExpression>
#include <QSet>

using namespace corvane;
using corvane::fuzz::check;

namespace {

struct Key
{
    const char *name;
    int field;      // index into the fourteen boxes, or -1
    bool trimmed;
};

// Product, the boxes, the three lists, the application text.
constexpr Key kKeys[19] = {
    {"Product", -1, false}, {"Version", 11, true}, {"Name", 0, true},   {"Company", 1, true},
    {"Address", 2, true},   {"Address2", 3, false}, {"City", 4, true},  {"State", 5, true},
    {"Zip", 6, true},       {"Country", 7, true},  {"Email", 8, true},  {"Phone", 9, true},
    {"Fax", 10, true},      {"Serial", 12, true},  {"Vendor", 13, true}, {"Windows", -1, true},
    {"HMI", -1, true},      {"PLC", -1, true},     {"App", -1, true},
};

// The characters Windows-1252 has: ASCII, Latin-1 from 0xA0, and the 27 that 0x80-0x9F name.
const QSet<char16_t> &windows1252Characters()
{
    static const QSet<char16_t> set = [] {
        QSet<char16_t> s;
        for (int b = 0; b < 256; ++b) {
            const QString c = fromWindows1252(QByteArray(1, char(b)));
            if (b < 0x80 || b >= 0xA0 || c.at(0).unicode() != char16_t(b))
                s.insert(c.at(0).unicode());
        }
        return s;
    }();
    return set;
}

// What the server should read back for a value as entered.
QString expected(QString value, bool trimmed)
{
    if (trimmed) {
        while (value.startsWith(u' '))
            value.remove(0, 1);
        while (value.endsWith(u' '))
            value.chop(1);
    }
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            out += QStringLiteral("\r\n");
        } else if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            ++i;
            out += u'?';
        } else {
            out += windows1252Characters().contains(c.unicode()) ? c : QChar(u'?');
        }
    }
    return out;
}

// An ordinary form decoder (Qt's): "+" is a blank, %XX a byte; the bytes are Windows-1252. Every
// "%" must begin an escape, or a decoder would read something else than was entered.
QString formDecode(const QByteArray &encoded)
{
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    const QRegularExpressionMatch bad = badEscape.match(QString::fromLatin1(encoded));
    check(!bad.hasMatch(), "bad percent escape", QString::fromLatin1(encoded.mid(bad.capturedStart(), 3)));
    QByteArray bytes = encoded;
    bytes.replace('+', ' ');
    return fromWindows1252(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Parts parts = fuzz::splitInput(data, size, 18);
    QStringList values = parts.texts;
    values.append(fuzz::decode(parts.rest, parts.utf16));

    Registration request;
    for (int k = 0; k < 19; ++k) {
        const Key &key = kKeys[k];
        if (key.field >= 0)
            request.fields[size_t(key.field)] = values.at(k);
    }
    request.swName = values.at(0);
    request.windows = values.at(15);
    request.hmi = values.at(16);
    request.plc = values.at(17);
    request.app = values.at(18);

    const QByteArray body = encodeRequestBody(request);
    for (const char c : body)
        check(c > 0x20 && c < 0x7F, "body byte not printable ASCII", QString::number(int(uint8_t(c))));

    const QList<QByteArray> pairs = body.split('&');
    check(pairs.size() == 19, "not nineteen pairs", QString::number(pairs.size()));
    for (int k = 0; k < 19; ++k) {
        const QByteArray &pair = pairs.at(k);
        const QByteArray prefix = QByteArray(kKeys[k].name) + '=';
        check(pair.startsWith(prefix), "key out of order", QString::fromLatin1(pair.left(20)));
        const QByteArray encoded = pair.mid(prefix.size());
        check(!encoded.contains('='), "bare = inside a value", QString::fromLatin1(kKeys[k].name));
        const QString decoded = formDecode(encoded);
        const QString wanted = expected(values.at(k), kKeys[k].trimmed);
        check(decoded == wanted, "value does not decode to what was entered",
              QString::fromLatin1(kKeys[k].name) + QStringLiteral(": ") + decoded.left(40) + QStringLiteral(" / ")
                  + wanted.left(40));
    }
    return 0;
}
