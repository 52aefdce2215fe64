/*
 * Builds the form-encoded body of a registration request. encodeRequestBody walks kRequestKeys
 * beside a parallel table of values, and appendValue writes each value behind its key, character
 * by character, into one growing buffer. Keys are appended unescaped, so they must stay plain
 * ASCII without reserved characters.
 */
#include "net/requestbody.h"

#include "core/cp1252.h"
#include "core/fields.h"

namespace corvane {

namespace {

void appendPercent(QByteArray &out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.append('%');
    out.append(kHex[byte >> 4]);
    out.append(kHex[byte & 0x0F]);
}

void appendValue(QByteArray &out, const QString &value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n') {
            // Every line break goes as one CR LF pair, whatever the text box used.
            if (u == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            out.append("%0D%0A");
        } else if (u == u' ') {
            out.append('+');
        } else if (u < 0x20 || u == 0x7F || u == u'%' || u == u'&' || u == u'+' || u == u'=') {
            // A bare '&' inside a value would start a new pair, so it goes as %26; a typed '+'
            // goes as %2B because a bare one means a space.
            appendPercent(out, static_cast<unsigned char>(u));
        } else if (u < 0x80) {
            out.append(char(u));
        } else {
            // One character, a surrogate pair included, gives one Windows-1252 byte or '?'.
            qsizetype length = 1;
            if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
                length = 2;
            const QByteArray bytes = toWindows1252(value.mid(i, length));
            // Skips the low half of a surrogate pair, which would otherwise be encoded a second
            // time.
            i += length - 1;
            // 'é' is byte 0xE9 and goes as %E9; a '?' goes bare, just like one typed by the user.
            const auto byte = static_cast<unsigned char>(bytes.isEmpty() ? '?' : bytes.at(0));
            if (byte == '?')
                out.append('?');
            else
                appendPercent(out, byte);
        }
    }
}

} // namespace

QByteArray encodeRequestBody(const Registration &values)
{
    const FieldTexts &f = values.fields;
    // Value and whether it is trimmed, in the order of kRequestKeys.
    const struct
    {
        // References into `values`, not copies. A key added without a value here does not compile,
        // but a wrong order does.
        const QString &value;
        bool trimmed;
    } pairs[kRequestKeys.size()] = {
        {values.swName, false},
        {f[Field::Version], true},
        {f[Field::FullName], true},
        {f[Field::CompanyName], true},
        {f[Field::Address], true},
        {f[Field::Address2], false},
        {f[Field::City], true},
        {f[Field::StateProvince], true},
        {f[Field::ZipPostalCode], true},
        {f[Field::Country], true},
        {f[Field::EmailAddress], true},
        {f[Field::Phone], true},
        {f[Field::Fax], true},
        {f[Field::SerialNumber], true},
        {f[Field::PurchasedFrom], true},
        {values.windows, true},
        {values.hmi, true},
        {values.plc, true},
        {values.app, true},
    };

    QByteArray body;
    for (std::size_t i = 0; i < kRequestKeys.size(); ++i) {
        if (i > 0)
            body.append('&');
        // The key is sent even when its value is empty, as in "Fax=".
        body.append(kRequestKeys[i]);
        body.append('=');
        appendValue(body, pairs[i].trimmed ? trimBlanks(pairs[i].value) : pairs[i].value);
    }
    return body;
}

} // namespace corvane
