/*
 * Reads the proxy's challenges and builds the text of the answers, without touching a socket.
 * parseProxyChallenges cuts the header values into scheme and data, schemeOf says which can be
 * answered, and the answer functions turn a login and that data into a header value. NTLM takes
 * two answers: ntlmNegotiateAnswer first, then ntlmAuthenticateAnswer with the token the proxy
 * sent back. The functions share no mutable state; randomness and time enter as arguments, so the
 * same input gives the same answer.
 */
#include "net/proxyauth.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace corvane {

namespace {

// "NTLM" at the end and "Digest realm=..." give true; "nonce=..." stops at the "=" and gives
// false.
bool isSchemeStart(const QByteArray &text, qsizetype at)
{
    // A new challenge starts with a token followed by a space, a token68 or the end; a parameter
    // has "=" right after its name.
    qsizetype end = at;
    while (end < text.size() && text.at(end) != ' ' && text.at(end) != '=' && text.at(end) != ',')
        ++end;
    // No name at all, such as at a second comma, starts nothing.
    if (end == at)
        return false;
    return end == text.size() || text.at(end) == ' ' || text.at(end) == ',';
}

// Splits one header value at the commas that start a new challenge, not those between parameters.
QList<QByteArray> splitChallenges(const QByteArray &value)
{
    QList<QByteArray> parts;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // A quote after a backslash belongs to the text and does not end the string.
        if (c == '"' && (i == 0 || value.at(i - 1) != '\\'))
            quoted = !quoted;
        if (c != ',' || quoted)
            continue;
        // In `Basic realm="a, b", NTLM` the first comma is quoted and skipped; the second is
        // followed by a scheme, so the parts are `Basic realm="a, b"` and `NTLM`.
        qsizetype next = i + 1;
        while (next < value.size() && value.at(next) == ' ')
            ++next;
        if (next < value.size() && isSchemeStart(value, next)) {
            parts.append(value.mid(start, i - start).trimmed());
            start = next;
        }
    }
    // An empty value still yields one empty part, which parseProxyChallenges skips.
    parts.append(value.mid(start).trimmed());
    return parts;
}

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray hmacMd5(const QByteArray &key, const QByteArray &data)
{
    // Qt takes the message first and the key second, the reverse of this function's parameters.
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Md5);
}

// NTLM hashes passwords and names in this form. Each UTF-16 unit gives two bytes, low byte first,
// so a character outside the basic plane gives four.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

void appendLe16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Byte by byte: the callers have checked the size.
quint16 le16(const QByteArray &in, qsizetype at)
{
    // Without uchar, a byte of 0x80 or more could be negative and set the high bits of the result.
    return quint16(uchar(in.at(at)) | uchar(in.at(at + 1)) << 8);
}

quint32 le32(const QByteArray &in, qsizetype at)
{
    return quint32(le16(in, at)) | quint32(le16(in, at + 2)) << 16;
}

// A security buffer of an NTLM message: length, room and where its bytes lie.
bool readBuffer(const QByteArray &message, qsizetype at, QByteArray &out)
{
    if (message.size() < at + 8)
        return false;
    const quint16 length = le16(message, at);
    // The offset counts from the start of the message. The two bytes at `at + 2`, the room, are
    // not needed.
    const quint32 offset = le32(message, at + 4);
    // The first test keeps the subtraction from going negative. In a 56-byte message with offset
    // 48, a length of 8 fits and 9 does not.
    if (offset > quint32(message.size()) || length > message.size() - qsizetype(offset))
        return false;
    out = message.mid(offset, length);
    return true;
}

// Bits of the flags field: the first message proposes them, and the last one keeps only part of
// what the proxy's challenge returned.
constexpr quint32 kNtlmUnicode = 0x00000001;
constexpr quint32 kNtlmOem = 0x00000002;
constexpr quint32 kNtlmRequestTarget = 0x00000004;
constexpr quint32 kNtlmNtlm = 0x00000200;
constexpr quint32 kNtlmAlwaysSign = 0x00008000;
constexpr quint32 kNtlmExtendedSecurity = 0x00080000;
constexpr quint32 kNtlmTargetInfo = 0x00800000;
constexpr quint32 kNtlm128 = 0x20000000;
constexpr quint32 kNtlm56 = 0x80000000;

// The explicit length keeps the NUL, which is the eighth byte of the signature.
const QByteArray kNtlmSignature("NTLMSSP\0", 8);

} // namespace

QList<ProxyChallenge> parseProxyChallenges(const QList<QByteArray> &headerValues)
{
    QList<ProxyChallenge> challenges;
    for (const QByteArray &value : headerValues) {
        for (const QByteArray &part : splitChallenges(value.trimmed())) {
            if (part.isEmpty())
                continue;
            // A bare "NTLM" gets empty data; that is how an offer of the scheme differs from a
            // challenge carrying a token.
            const qsizetype space = part.indexOf(' ');
            ProxyChallenge challenge;
            challenge.scheme = space < 0 ? part : part.left(space);
            challenge.data = space < 0 ? QByteArray() : part.mid(space + 1).trimmed();
            challenges.append(challenge);
        }
    }
    return challenges;
}

std::optional<ProxyScheme> schemeOf(const ProxyChallenge &challenge)
{
    // Scheme names compare without regard to case.
    const QByteArray name = challenge.scheme.toLower();
    if (name == "basic")
        return ProxyScheme::Basic;
    if (name == "digest") {
        // MD5 is the only algorithm proxies use with Digest in practice, and the only one we answer.
        const QByteArray algorithm = challengeParameter(challenge.data, "algorithm").toLower();
        // A missing algorithm means MD5. A Digest challenge with another one is passed over, so a
        // second Digest challenge with MD5 can still be used.
        if (!algorithm.isEmpty() && algorithm != "md5")
            return std::nullopt;
        return ProxyScheme::Digest;
    }
    if (name == "ntlm")
        return ProxyScheme::Ntlm;
    if (name == "negotiate")
        return ProxyScheme::Negotiate;
    return std::nullopt;
}

QByteArray schemeName(ProxyScheme scheme)
{
    switch (scheme) {
    case ProxyScheme::Basic:
        return "Basic";
    case ProxyScheme::Digest:
        return "Digest";
    case ProxyScheme::Ntlm:
        return "NTLM";
    case ProxyScheme::Negotiate:
        return "Negotiate";
    }
    return {};
}

// Walks the name=value pairs from the left and returns the first match. Each value is consumed
// whole even when its name does not match, so a comma or "=" inside quotes is not taken for the
// next parameter.
QByteArray challengeParameter(const QByteArray &data, const QByteArray &name)
{
    qsizetype i = 0;
    while (i < data.size()) {
        while (i < data.size() && (data.at(i) == ' ' || data.at(i) == ','))
            ++i;
        const qsizetype eq = data.indexOf('=', i);
        if (eq < 0)
            return {};
        const QByteArray key = data.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        while (i < data.size() && data.at(i) == ' ')
            ++i;
        QByteArray value;
        if (i < data.size() && data.at(i) == '"') {
            ++i;
            while (i < data.size() && data.at(i) != '"') {
                // A backslash is dropped and the character after it taken literally, so `a\"b`
                // yields `a"b`.
                if (data.at(i) == '\\' && i + 1 < data.size())
                    ++i;
                value.append(data.at(i));
                ++i;
            }
            ++i;
        } else {
            const qsizetype comma = data.indexOf(',', i);
            const qsizetype end = comma < 0 ? data.size() : comma;
            value = data.mid(i, end - i).trimmed();
            i = end;
        }
        if (key == name.toLower())
            return value;
    }
    return {};
}

QByteArray basicAnswer(const ProxyLogin &login)
{
    // User "ann" with password "x" gives "Basic YW5uOng=": base64 is an encoding and hides
    // nothing.
    return "Basic " + (login.user + u':' + login.password).toUtf8().toBase64();
}

QByteArray digestAnswer(const ProxyLogin &login, const QByteArray &challengeData, const QByteArray &method,
                        const QByteArray &uri, const QByteArray &clientNonce)
{
    const QByteArray realm = challengeParameter(challengeData, "realm");
    const QByteArray nonce = challengeParameter(challengeData, "nonce");
    const QByteArray opaque = challengeParameter(challengeData, "opaque");
    // The proxy may list several, as in "auth,auth-int"; only auth is answered. Without it the
    // shorter response formula applies, and qop, nc and cnonce are left out.
    const QList<QByteArray> qops = challengeParameter(challengeData, "qop").split(',');
    const bool qopAuth = std::any_of(qops.cbegin(), qops.cend(),
                                     [](const QByteArray &q) { return q.trimmed().toLower() == "auth"; });
    const QByteArray user = login.user.toUtf8();
    // The hash takes the raw values; the escaping done by quote below is only for the header.
    const QByteArray ha1 = md5Hex(user + ':' + realm + ':' + login.password.toUtf8());
    const QByteArray ha2 = md5Hex(method + ':' + uri);
    // This is the first request under the nonce. The same text must go into the hash and into nc,
    // or the proxy computes another response.
    const QByteArray count = "00000001";
    const QByteArray response = qopAuth ? md5Hex(ha1 + ':' + nonce + ':' + count + ':' + clientNonce + ":auth:" + ha2)
                                        : md5Hex(ha1 + ':' + nonce + ':' + ha2);
    const auto quote = [](const QByteArray &v) {
        QByteArray escaped = v;
        // Backslashes go first: the other order would double those just added before the quotes.
        escaped.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + escaped + '"';
    };
    QByteArray answer = "Digest username=" + quote(user) + ", realm=" + quote(realm) + ", nonce=" + quote(nonce)
        + ", uri=" + quote(uri) + ", algorithm=MD5, response=" + quote(response);
    if (qopAuth)
        answer += ", qop=auth, nc=" + count + ", cnonce=" + quote(clientNonce);
    if (!opaque.isEmpty())
        answer += ", opaque=" + quote(opaque);
    return answer;
}

QByteArray ntlmNegotiateAnswer()
{
    // The message has 32 bytes: signature 8, type 4, flags 4 and two empty buffers of 8.
    QByteArray message = kNtlmSignature;
    appendLe32(message, 1);
    appendLe32(message, kNtlmUnicode | kNtlmOem | kNtlmRequestTarget | kNtlmNtlm | kNtlmAlwaysSign
                            | kNtlmExtendedSecurity | kNtlm128 | kNtlm56);
    // No domain and no workstation: empty buffers.
    message.append(16, '\0');
    return "NTLM " + message.toBase64();
}

// Three steps: MD4 of the password, HMAC with that over the upper-case user and the domain, HMAC
// with that over challenge and blob. Only the user is upper-cased; the domain's case counts, so it
// must be the same text as in the message.
QByteArray ntlmV2Proof(const ProxyLogin &login, const QString &domain, const QByteArray &serverChallenge,
                       const QByteArray &blob)
{
    const QByteArray ntHash = QCryptographicHash::hash(utf16le(login.password), QCryptographicHash::Md4);
    const QByteArray key = hmacMd5(ntHash, utf16le(login.user.toUpper() + domain));
    return hmacMd5(key, serverChallenge + blob);
}

QByteArray ntlmAuthenticateAnswer(const ProxyLogin &login, const QByteArray &challengeToken,
                                  const NtlmClientInput &input)
{
    const QByteArray challenge = QByteArray::fromBase64(challengeToken);
    // 32 bytes reach just past the server challenge at 24 to 31, so the fixed reads below stay
    // inside. Type 2 is the proxy's challenge message.
    if (challenge.size() < 32 || !challenge.startsWith(kNtlmSignature) || le32(challenge, 8) != 2)
        return {};
    const quint32 flags = le32(challenge, 20);
    const QByteArray serverChallenge = challenge.mid(24, 8);
    // The target name only suggests a domain; some proxies (squid's ntlm_fake_auth) send it with
    // an offset past the end, and clients go on without it.
    QByteArray targetName;
    if (!readBuffer(challenge, 12, targetName))
        targetName.clear();
    QByteArray targetInfo;
    // The buffer's descriptor lies at 40 to 47, hence the 48. Target info is part of what the
    // proof covers, so an unreadable one ends the attempt, while a message too short to have one
    // goes on without it.
    if ((flags & kNtlmTargetInfo) && challenge.size() >= 48 && !readBuffer(challenge, 40, targetInfo))
        return {};
    const bool unicode = flags & kNtlmUnicode;

    // DOMAIN\user names its domain; otherwise the one the proxy named.
    QString user = login.user;
    QString domain;
    // `CORP\ann` gives domain "CORP" and user "ann".
    if (const qsizetype slash = user.indexOf(u'\\'); slash >= 0) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
    } else {
        domain = unicode ? QString::fromUtf16(reinterpret_cast<const char16_t *>(targetName.constData()),
                                              targetName.size() / 2)
                         : QString::fromLatin1(targetName);
    }

    // The client's part of the NTLMv2 response: 32 bytes plus the target info. It is hashed into
    // the proof and also sent, so both uses must see the same bytes.
    QByteArray blob;
    appendLe32(blob, 0x00000101);
    appendLe32(blob, 0);
    char time[8];
    qToLittleEndian(input.timestamp, time);
    blob.append(time, 8);
    blob.append(input.clientChallenge);
    appendLe32(blob, 0);
    blob.append(targetInfo);
    appendLe32(blob, 0);

    // The name without its domain prefix, since the proof takes the domain separately.
    const ProxyLogin named{user, login.password};
    const QByteArray proof = ntlmV2Proof(named, domain, serverChallenge, blob);
    const QByteArray ntResponse = proof + blob;
    const QByteArray ntHash = QCryptographicHash::hash(utf16le(login.password), QCryptographicHash::Md4);
    const QByteArray key = hmacMd5(ntHash, utf16le(user.toUpper() + domain));
    // The LMv2 response uses the same key but covers only the two challenges: 16 bytes of HMAC and
    // the 8 of the client challenge.
    const QByteArray lmResponse = hmacMd5(key, serverChallenge + input.clientChallenge) + input.clientChallenge;

    // The flag decides only how names are written in the message; the hashes use UTF-16 either
    // way.
    const auto text = [unicode](const QString &s) { return unicode ? utf16le(s) : s.toLatin1(); };
    const QByteArray domainBytes = text(domain);
    const QByteArray userBytes = text(user);
    const QByteArray workstation;

    // Signature 8, type 4, six buffer descriptors of 8 and flags 4 make 64; the payload starts
    // there.
    constexpr quint32 kHeader = 64;
    QByteArray message = kNtlmSignature;
    appendLe32(message, 3);
    quint32 offset = kHeader;
    QByteArray payload;
    // Writes a descriptor into the header and the bytes into the payload, moving the offset on.
    // The order of the calls below is the order of the message's fields. The 24-byte LM response
    // lies at 64, so the NT response starts at 88.
    const auto buffer = [&](const QByteArray &bytes) {
        appendLe16(message, quint16(bytes.size()));
        appendLe16(message, quint16(bytes.size()));
        appendLe32(message, offset);
        offset += quint32(bytes.size());
        payload += bytes;
    };
    buffer(lmResponse);
    buffer(ntResponse);
    buffer(domainBytes);
    buffer(userBytes);
    buffer(workstation);
    buffer(QByteArray());   // no session key
    // Optional abilities are claimed only where the proxy's challenge named them too.
    appendLe32(message, (flags & (kNtlmUnicode | kNtlmOem | kNtlmExtendedSecurity | kNtlm128 | kNtlm56))
                            | kNtlmNtlm | kNtlmAlwaysSign | kNtlmRequestTarget);
    return "NTLM " + (message + payload).toBase64();
}

NtlmClientInput freshNtlmClientInput()
{
    NtlmClientInput input;
    input.clientChallenge.resize(8);
    // Two 32-bit words fill exactly the 8 bytes resized above.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(input.clientChallenge.data()), 2);
    // FILETIME: 100 ns ticks since 1601-01-01.
    const qint64 unixMs = QDateTime::currentMSecsSinceEpoch();
    // The constant is the milliseconds from 1601 to 1970, and each holds 10000 ticks.
    input.timestamp = quint64(unixMs + 11644473600000LL) * 10000ULL;
    return input;
}

} // namespace corvane
