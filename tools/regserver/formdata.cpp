/*
 * Turns the body of a form post into a Registration, or refuses it with a reason. The body is
 * split at "&" and each pair at its first "=" before any escape is decoded, so %26 and %3D stay
 * inside their value. decodeComponent() then decodes both halves, and fieldIndex() turns the key
 * into the position its value takes. The caller's Registration is assigned only after every check
 * has passed.
 */
#include "formdata.h"

#include "core/cp1252.h"

#include <QList>

#include <optional>

namespace corvane::regserver {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QString> decodeComponent(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // A bounds check guards each digit, so an escape cut off by the end of the text, such
            // as "%4", counts as malformed.
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "%E9" high is 14 and low is 9, giving 14 * 16 + 9 = 233, the byte 0xE9.
            bytes.append(char(high * 16 + low));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return fromWindows1252(bytes);
}

int fieldIndex(const QString &key)
{
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (key == QLatin1String(kFieldKeys[i]))
            return int(i);
    }
    return -1;
}

} // namespace

bool decodeRegistration(const QByteArray &body, Registration &out, QString &error)
{
    Registration result;
    std::array<bool, kFieldCount> seen{};
    // An empty body, or a trailing "&", still yields an empty pair, which fails below for want of
    // "=".
    const QList<QByteArray> pairs = body.split('&');
    for (qsizetype n = 0; n < pairs.size(); ++n) {
        const QByteArray &pair = pairs[n];
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0) {
            error = QStringLiteral("pair %1 has no \"=\"").arg(n + 1);
            return false;
        }
        const std::optional<QString> key = decodeComponent(QByteArrayView(pair).first(equals));
        const std::optional<QString> value = decodeComponent(QByteArrayView(pair).sliced(equals + 1));
        if (!key || !value) {
            error = QStringLiteral("pair %1 has a malformed %-escape").arg(n + 1);
            return false;
        }
        const int index = fieldIndex(*key);
        if (index < 0) {
            error = QStringLiteral("unknown field \"%1\"").arg(key->left(40));
            return false;
        }
        if (seen[std::size_t(index)]) {
            error = QStringLiteral("field \"%1\" given twice").arg(*key);
            return false;
        }
        seen[std::size_t(index)] = true;
        result.values[std::size_t(index)] = *value;
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (!seen[i]) {
            error = QStringLiteral("field \"%1\" is missing").arg(QLatin1String(kFieldKeys[i]));
            return false;
        }
    }
    out = std::move(result);
    return true;
}

} // namespace corvane::regserver
