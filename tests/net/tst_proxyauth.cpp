// The proxy logins worked out without a proxy: reading challenges, and the Basic, Digest and NTLM
// answers against the published examples (RFC 2617's Digest, MS-NLMP's NTLMv2), so that a fault
// shows here with its bytes rather than as a refused login at the proxy.
#include "net/proxyauth.h"

#include <QTest>
#include <QtEndian>

using namespace corvane;

namespace {

// An NTLM challenge message (type 2) as a proxy sends it, base64 as in its header.
QByteArray ntlmChallenge(const QByteArray &serverChallenge, const QString &targetName, const QByteArray &targetInfo)
{
    QByteArray name;
    for (const QChar c : targetName) {
        name.append(char(c.unicode() & 0xff));
        name.append(char(c.unicode() >> 8));
    }
    const auto le16 = [](QByteArray &out, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const auto le32 = [](QByteArray &out, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    // The length is spelled out because the signature ends in a null byte. Taken as a plain C
    // string it would lose that byte, and the fields after it would sit one place too early.
    QByteArray m("NTLMSSP\0", 8);
    le32(m, 2);
    // Length and allocated length, the same here, then the name's offset. The fixed part takes 48
    // bytes (signature 8, type 4, name buffer 8, flags 4, challenge 8, zeros 8, target information
    // buffer 8), so the name starts at 48; this holds only while serverChallenge is 8 bytes.
    le16(m, quint16(name.size()));
    le16(m, quint16(name.size()));
    le32(m, 48);
    le32(m, 0x00000001 | 0x00000200 | 0x00080000 | 0x00800000);    // Unicode, NTLM, ESS, target info
    m.append(serverChallenge);
    m.append(8, '\0');
    le16(m, quint16(targetInfo.size()));
    le16(m, quint16(targetInfo.size()));
    // The target information follows the name: "Domain" takes 12 bytes in UTF-16, so the offset is
    // then 60.
    le32(m, quint32(48 + name.size()));
    return (m + name + targetInfo).toBase64();
}

// MS-NLMP 4.2.4: the AV pairs of domain "Domain" and server "Server".
QByteArray specTargetInfo()
{
    // Each pair is a 2-byte id, a 2-byte length and the text, all little-endian: 02 00, 0c 00,
    // then the 12 bytes of "Domain". Id 0 with length 0 ends the list; those four bytes are split
    // over the last two literals. The whole is 36 bytes.
    return QByteArray::fromHex("02000c0044006f006d00610069006e00"
                               "01000c005300650072007600650072000000"
                               "0000");
}

// The buffers of a type 3 message, in the order in which readAuthenticate fills them by position;
// reordering the fields here would swap their contents there.
struct NtlmAuthenticate
{
    QByteArray lm, nt, domain, user, workstation;
};

bool readAuthenticate(const QByteArray &header, NtlmAuthenticate &out)
{
    if (!header.startsWith("NTLM "))
        return false;
    const QByteArray m = QByteArray::fromBase64(header.mid(5));
    // Little-endian number of up to 4 bytes, built from the highest byte down: a0 0f gives 0x0f,
    // then 0x0f << 8 | 0xa0, which is 4000. The range is the caller's concern.
    const auto le = [&m](int at, int size) {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | uchar(m.at(at + i));
        return value;
    };
    // The size test stands first because at() needs a valid index. 64 bytes cover the fixed
    // offsets read here, the last being 44 + 7 = 51.
    if (m.size() < 64 || !m.startsWith(QByteArray("NTLMSSP\0", 8)) || le(8, 4) != 3)
        return false;
    // `at` is where a buffer's descriptor lies: length, allocated length (ignored), then offset at
    // +4. mid() cuts a range that runs past the end, so a bad descriptor shows as a failed
    // comparison in the test.
    const auto buffer = [&m, &le](int at) { return m.mid(le(at + 4, 4), le(at, 2)); };
    out = {buffer(12), buffer(20), buffer(28), buffer(36), buffer(44)};
    return true;
}

QByteArray utf16(const QString &s)
{
    // size() counts UTF-16 units, two bytes each, without the final null: "ann" gives 6 bytes.
    // They are copied, so the result may outlive `s`.
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

// Qt Test runs the private slots in the order declared and finds a test's rows by the _data
// suffix, so the two must be renamed together.
class TestProxyAuth : public QObject
{
    Q_OBJECT

private slots:
    void challenges_data();
    void challenges();
    void basic();
    void digest_data();
    void digest();
    void ntlmProof();
    void ntlmAnswer_data();
    void ntlmAnswer();
    void ntlmTargetNamePastTheEnd();
    void ntlmUnreadableChallenge_data();
    void ntlmUnreadableChallenge();
};

void TestProxyAuth::challenges_data()
{
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QStringList>("schemes");
    QTest::addColumn<QByteArray>("realm");      // the first Basic or Digest challenge's

    QTest::addRow("one per header, as squid sends them")
        << QList<QByteArray>{"Negotiate", "NTLM", "Basic realm=\"Corvane proxy\""}
        << QStringList{"Negotiate", "NTLM", "Basic"} << QByteArray("Corvane proxy");
    // Commas inside quotes and between parameters do not start a challenge; one after them does.
    QTest::addRow("several in one header")
        << QList<QByteArray>{"Basic realm=\"a, b\", Digest realm=\"x\", nonce=\"n1\", qop=\"auth,auth-int\", NTLM"}
        << QStringList{"Basic", "Digest", "NTLM"} << QByteArray("a, b");
    // The == belongs to the token. Taking it for a parameter's equals sign could swallow the Basic
    // challenge after the comma.
    QTest::addRow("a token ending in padding")
        << QList<QByteArray>{"NTLM TlRMTVNTUAACAAAAAAAAAA==, Basic realm=r"} << QStringList{"NTLM", "Basic"}
        << QByteArray("r");
    QTest::addRow("an escaped quote in a realm")
        << QList<QByteArray>{"Basic realm=\"the \\\"main\\\" proxy\""} << QStringList{"Basic"}
        << QByteArray("the \"main\" proxy");
    // The scheme keeps its spelling, yet schemeOf must ignore case: the realm r is found only if
    // bASIC counts as Basic.
    QTest::addRow("schemes in any case, unknown ones kept")
        << QList<QByteArray>{"bASIC realm=r", "Bearer realm=\"x\""} << QStringList{"bASIC", "Bearer"}
        << QByteArray("r");
    QTest::addRow("empty") << QList<QByteArray>{""} << QStringList{} << QByteArray();
}

void TestProxyAuth::challenges()
{
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QStringList, schemes);
    QFETCH(QByteArray, realm);

    const QList<ProxyChallenge> parsed = parseProxyChallenges(headers);
    QStringList seen;
    QByteArray firstRealm;
    for (const ProxyChallenge &c : parsed) {
        seen << QString::fromLatin1(c.scheme);
        const auto scheme = schemeOf(c);
        // The first realm stays: in the row with both Basic and Digest, "a, b" is kept and "x" is
        // not.
        if (firstRealm.isEmpty() && (scheme == ProxyScheme::Basic || scheme == ProxyScheme::Digest))
            firstRealm = challengeParameter(c.data, "realm");
    }
    QCOMPARE(seen, schemes);
    QCOMPARE(firstRealm, realm);
}

void TestProxyAuth::basic()
{
    // RFC 7617: the login goes as UTF-8.
    QCOMPARE(basicAnswer({QStringLiteral("Aladdin"), QStringLiteral("open sesame")}),
             QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
    // The pound sign tells the encodings apart: c2 a3 in UTF-8, a single a3 in Latin-1.
    QCOMPARE(basicAnswer({QStringLiteral("test"), QStringLiteral("123\u00a3")}), QByteArray("Basic dGVzdDoxMjPCow=="));
}

void TestProxyAuth::digest_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("qop");

    // RFC 2617 3.5.
    const QByteArray rfc = "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    QTest::addRow("qop auth") << rfc << QByteArray("6629fae49393a05397450978507c4ef1") << true;
    // RFC 2069's form, without qop: MD5(HA1:nonce:HA2).
    QTest::addRow("no qop") << QByteArray("realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"")
                            << QByteArray("670fd8c2df070c60b045671b8b24ff02") << false;
}

void TestProxyAuth::digest()
{
    QFETCH(QByteArray, challenge);
    QFETCH(QByteArray, response);
    QFETCH(bool, qop);

    QVERIFY(schemeOf({"Digest", challenge}) == ProxyScheme::Digest);
    // The last argument is the client's nonce, fixed to the one in the RFC's example, since with
    // qop the response is hashed over it too.
    const QByteArray answer = digestAnswer({QStringLiteral("Mufasa"), QStringLiteral("Circle Of Life")}, challenge, "GET",
                                           "/dir/index.html", "0a4f113b");
    QVERIFY2(answer.startsWith("Digest "), answer.constData());
    const QByteArray params = answer.mid(7);
    QCOMPARE(challengeParameter(params, "response"), response);
    QCOMPARE(challengeParameter(params, "username"), QByteArray("Mufasa"));
    QCOMPARE(challengeParameter(params, "uri"), QByteArray("/dir/index.html"));
    QCOMPARE(challengeParameter(params, "nonce"), QByteArray("dcd98b7102dd2f0e8b11d0f600bfb0c093"));
    // Of the offered auth and auth-int, auth alone is picked. A missing parameter reads as empty,
    // which is how the row without qop checks that neither qop nor nc is sent.
    QCOMPARE(challengeParameter(params, "qop"), qop ? QByteArray("auth") : QByteArray());
    QCOMPARE(challengeParameter(params, "nc"), qop ? QByteArray("00000001") : QByteArray());
    QCOMPARE(challengeParameter(params, "opaque"), challengeParameter(challenge, "opaque"));

    // Only MD5 is answered; another algorithm is a scheme this program cannot give.
    QVERIFY(!schemeOf({"Digest", challenge + ", algorithm=SHA-256"}));
    QVERIFY(schemeOf({"Digest", challenge + ", algorithm=\"MD5\""}) == ProxyScheme::Digest);
}

void TestProxyAuth::ntlmProof()
{
    // MS-NLMP 4.2.4.2.2: NTProofStr of user "User", domain "Domain", password "Password".
    QByteArray blob = QByteArray::fromHex("0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
    blob += specTargetInfo();
    // These four zero bytes are hashed with the rest; leaving them out would change the proof.
    blob += QByteArray(4, '\0');
    QCOMPARE(ntlmV2Proof({QStringLiteral("User"), QStringLiteral("Password")}, QStringLiteral("Domain"),
                         QByteArray::fromHex("0123456789abcdef"), blob)
                 .toHex(),
             QByteArray("68cd0ab851e51c96aabc927bebef6a1c"));
}

void TestProxyAuth::ntlmAnswer_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("domain");        // the domain the answer names
    QTest::addColumn<QString>("name");          // the user name it names

    QTest::addRow("the proxy's domain") << QStringLiteral("User") << QStringLiteral("Domain") << QStringLiteral("User");
    QTest::addRow("DOMAIN\\user given") << QStringLiteral("Domain\\User") << QStringLiteral("Domain")
                                       << QStringLiteral("User");
    // Only in this row do the two domains differ, so using the proxy's "Domain" regardless would
    // fail here.
    QTest::addRow("another domain given") << QStringLiteral("WORKS\\anne") << QStringLiteral("WORKS")
                                         << QStringLiteral("anne");
}

void TestProxyAuth::ntlmAnswer()
{
    QFETCH(QString, user);
    QFETCH(QString, domain);
    QFETCH(QString, name);

    const QByteArray negotiate = ntlmNegotiateAnswer();
    QVERIFY(negotiate.startsWith("NTLM "));
    const QByteArray type1 = QByteArray::fromBase64(negotiate.mid(5));
    QVERIFY(type1.startsWith(QByteArray("NTLMSSP\0\1\0\0\0", 12)));

    const QByteArray serverChallenge = QByteArray::fromHex("0123456789abcdef");
    // The client's challenge and the time are fixed to the values in ntlmProof's blob, so that the
    // proof expected there can be expected here as well.
    NtlmClientInput input;
    input.clientChallenge = QByteArray::fromHex("aaaaaaaaaaaaaaaa");
    input.timestamp = 0;
    const QByteArray header = ntlmAuthenticateAnswer({user, QStringLiteral("Password")},
                                                     ntlmChallenge(serverChallenge, QStringLiteral("Domain"),
                                                                   specTargetInfo()),
                                                     input);
    NtlmAuthenticate message;
    QVERIFY2(readAuthenticate(header, message), header.constData());
    QCOMPARE(message.domain, utf16(domain));
    QCOMPARE(message.user, utf16(name));
    QCOMPARE(message.workstation, QByteArray());
    // The NT response is the proof and then the blob, which carries the client's challenge, the
    // time and the proxy's target information; the proxy recomputes the proof from it.
    const QByteArray proof = message.nt.left(16);
    const QByteArray blob = message.nt.mid(16);
    QVERIFY(blob.startsWith(QByteArray::fromHex("0101000000000000")));
    QCOMPARE(blob.mid(16, 8), input.clientChallenge);
    QVERIFY(blob.contains(specTargetInfo()));
    QCOMPARE(proof, ntlmV2Proof({name, QStringLiteral("Password")}, domain, serverChallenge, blob));
    // The published proof holds for this domain and user only, which the first two rows share. The
    // third relies on the recomputation above.
    if (domain == QLatin1String("Domain") && name == QLatin1String("User"))
        QCOMPARE(proof.toHex(), QByteArray("68cd0ab851e51c96aabc927bebef6a1c"));
    // LMv2: 16 bytes of proof and the client's challenge.
    QCOMPARE(message.lm.size(), 24);
    QCOMPARE(message.lm.mid(16), input.clientChallenge);
    // The password itself is nowhere in the message.
    QVERIFY(!QByteArray::fromBase64(header.mid(5)).contains(utf16(QStringLiteral("Password"))));
}

void TestProxyAuth::ntlmTargetNamePastTheEnd()
{
    // As squid's ntlm_fake_auth sends it: the target name's offset points nowhere. The answer goes
    // without a domain, as other clients' do.
    const QByteArray token = "TlRMTVNTUAACAAAACQAJAK6qqqoHggigpvwJIqb+mAIAAAAAAAA6AFdPUktHUk9VUA==";
    NtlmAuthenticate message;
    QVERIFY(readAuthenticate(ntlmAuthenticateAnswer({QStringLiteral("ann"), QStringLiteral("p")}, token,
                                                    {QByteArray(8, 'a'), 0}),
                             message));
    QCOMPARE(message.domain, QByteArray());
    QCOMPARE(message.user, utf16(QStringLiteral("ann")));
    // The 28 bytes are the blob's fixed part, as in ntlmProof; with the 36 of specTargetInfo the
    // sum would be 84.
    QCOMPARE(message.nt.size(), 16 + 28 + 4);   // proof, blob without target information
}

void TestProxyAuth::ntlmUnreadableChallenge_data()
{
    QTest::addColumn<QByteArray>("token");

    // A well-formed message, decoded so that the rows can damage its bytes: 48 fixed, 2 of name
    // and 36 of target information, 86 in all.
    const QByteArray good = QByteArray::fromBase64(ntlmChallenge(QByteArray(8, 'x'), QStringLiteral("D"), specTargetInfo()));
    QTest::addRow("not base64 of NTLM") << QByteArray("bm90IG50bG0=");
    QTest::addRow("a first message, not a challenge") << ntlmNegotiateAnswer().mid(5);
    // 30 bytes end inside the server's challenge, which occupies bytes 24 to 31.
    QTest::addRow("cut short") << good.left(30).toBase64();
    QByteArray infoPastEnd = good;
    // 4000 is 0x0fa0, so byte 40 becomes a0 and byte 41 becomes 0f. Counted from offset 50, where
    // the information starts, that runs far past the 86 bytes present.
    infoPastEnd[40] = char(4000 & 0xff);   // its length, little-endian
    infoPastEnd[41] = char(4000 >> 8);
    QTest::addRow("target information past the end") << infoPastEnd.toBase64();
}

void TestProxyAuth::ntlmUnreadableChallenge()
{
    QFETCH(QByteArray, token);
    NtlmClientInput input{QByteArray(8, 'a'), 0};
    // An empty answer is how an unreadable challenge is reported. The rows share one login and one
    // input, so they differ in the token alone.
    QCOMPARE(ntlmAuthenticateAnswer({QStringLiteral("u"), QStringLiteral("p")}, token, input), QByteArray());
}

QTEST_GUILESS_MAIN(TestProxyAuth)
#include "tst_proxyauth.moc"
