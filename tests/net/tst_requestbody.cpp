/*
 * Checks the form body built from a registration in two ways: byte for byte against a literal, and
 * by decoding it again with a small reader that is independent of the encoder. The rows start from
 * one sample record, change a few values and patch the sample's body and decoded list to match.
 * Both lists follow the key order of the request, so an index such as 2 for Name means the same
 * place in the body, the keys and the decoded values.
 */
#include "core/cp1252.h"
#include "net/requestbody.h"

#include <QTest>
#include <QUrlQuery>

#include "requests.h"

using namespace corvane;
using namespace corvane::test;

// QTest::addColumn and QFETCH need the record as a metatype. The macro has to stand outside any
// namespace, with the type's full name.
Q_DECLARE_METATYPE(corvane::Registration)

namespace {

Registration annLee()
{
    return annLeeValues();
}

// The values the server should decode, in key order.
QStringList decodedValues(const Registration &v)
{
    // Fields 0 to 10 land two places further on, at 2 to 12, because the product and field 11, the
    // version, come first: fields[4], the city, is decoded value 6. The values are copied
    // untrimmed, so a row has to correct those that the encoder trims.
    const FieldTexts &f = v.fields;
    return {v.swName, f[11], f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[12], f[13],
            v.windows, v.hmi, v.plc, v.app};
}

// Decodes the body the way an ordinary form reader does: pairs split at "&" and "=", "+" as blank,
// %XX as a Windows-1252 byte.
QList<QPair<QString, QString>> decodeForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    const QUrlQuery query(QString::fromLatin1(body));
    // FullyEncoded leaves %26 and %EB as they are. Decoding here would read the bytes as UTF-8 and
    // lose the Windows-1252 letters.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
        QByteArray bytes = value.toLatin1();
        // Plus signs go first, while a real plus is still %2B: "d%2Be+100%25" becomes "d%2Be
        // 100%25" and then "d+e 100%". The other way round, the real plus would turn into a blank.
        bytes.replace('+', ' ');
        pairs.append({key, fromWindows1252(QByteArray::fromPercentEncoding(bytes))});
    }
    return pairs;
}

} // namespace

class TestRequestBody : public QObject
{
    Q_OBJECT

private slots:
    void encodesBody_data();
    void encodesBody();
};

void TestRequestBody::encodesBody_data()
{
    QTest::addColumn<Registration>("values");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("decoded");   // what the server reads back; empty = the trimmed inputs

    // Address2 is the one field here that holds a blank, sent as "+", and the braces of the list
    // placeholders go unescaped.
    const QByteArray annLeeBody = "Product=Lumora-10&Version=2.00&Name=Ann+Lee&Company=&Address=&Address2=+&City="
                                  "&State=&Zip=&Country=&Email=&Phone=&Fax=&Serial=&Vendor=&Windows={Choose+One}"
                                  "&HMI={Choose+One}&PLC={Choose+One}&App=";
    // The Ann Lee body with one pair swapped for another.
    const auto annLeeWith = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray body = annLeeBody;
        // Only the first match is replaced, so the pattern carries the key and enough of the value
        // to be unique. The assertion stops a mistyped pattern from passing unnoticed in builds
        // that keep assertions.
        const qsizetype at = body.indexOf(from);
        Q_ASSERT(at >= 0);
        return body.replace(at, from.size(), to);
    };
    // The values the Ann Lee record decodes to, with one changed.
    const auto annLeeDecoded = [](int keyIndex, const QString &value) {
        QStringList values = decodedValues(annLee());
        // App is emptied before the row's own value is set; in the other order, a row that changes
        // App would lose its value.
        values[expectedRequestKeys().indexOf(QStringLiteral("App"))] = QString();
        values[keyIndex] = value;
        return values;
    };
    const int appKey = int(expectedRequestKeys().indexOf(QStringLiteral("App")));

    {
        QStringList decoded = decodedValues(annLee());
        decoded[appKey] = QString();    // the window's single space is trimmed away
        QTest::addRow("the Ann Lee record, byte for byte") << annLee() << annLeeBody << decoded;
    }
    {
        Registration v = annLee();
        v.fields[0] = QStringLiteral("Mary Ann  Smith");
        v.fields[1] = QStringLiteral("Acme Controls Inc");
        QByteArray body = annLeeWith("Name=Ann+Lee", "Name=Mary+Ann++Smith");
        // annLeeWith swaps one pair, so a second change is made on its result. This replace acts
        // on every match, and "Company=&" occurs once.
        body.replace("Company=&", "Company=Acme+Controls+Inc&");
        QStringList decoded = annLeeDecoded(2, v.fields[0]);
        decoded[3] = v.fields[1];
        QTest::addRow("inner spaces become plus signs") << v << body << decoded;
    }
    {
        Registration v = annLee();
        v.swName = QStringLiteral(" Vantik-20 ");
        v.fields[0] = QStringLiteral("  Ann Lee   ");
        // Address2 keeps its outer blanks, two in front and one behind, which gives "++Suite+4+".
        // Name, version, email and Windows lose theirs.
        v.fields[Field::Address2] = QStringLiteral("  Suite 4 ");
        v.fields[Field::EmailAddress] = QStringLiteral(" ann@example.com ");
        v.fields[Field::Version] = QStringLiteral(" 2.00");
        v.windows = QStringLiteral(" Windows 11 ");
        const QByteArray body =
            "Product=+Vantik-20+&Version=2.00&Name=Ann+Lee&Company=&Address=&Address2=++Suite+4+&City=&State=&Zip="
            "&Country=&Email=ann@example.com&Phone=&Fax=&Serial=&Vendor=&Windows=Windows+11&HMI={Choose+One}"
            "&PLC={Choose+One}&App=";
        QStringList decoded = annLeeDecoded(0, v.swName);
        decoded[1] = QStringLiteral("2.00");
        decoded[2] = QStringLiteral("Ann Lee");
        decoded[5] = v.fields[Field::Address2];
        decoded[10] = QStringLiteral("ann@example.com");
        decoded[15] = QStringLiteral("Windows 11");
        QTest::addRow("outer spaces: trimmed fields lose them, product and Address2 keep them")
            << v << body << decoded;
    }
    {
        Registration v = annLee();
        // QString::trimmed() would strip the tabs as well, so it cannot stand in for the
        // blank-only trimming expected here.
        v.fields[4] = QStringLiteral("\tOslo\t");
        QTest::addRow("only blanks are trimmed, not tabs")
            << v << annLeeWith("City=&", "City=%09Oslo%09&") << annLeeDecoded(6, v.fields[4]);
    }
    {
        Registration v = annLee();
        v.swName = QStringLiteral("Quillon-40");
        // The key is still sent with nothing after "=", which keeps the number and order of pairs
        // the same for every product.
        v.plc = QString();
        QByteArray body = annLeeWith("PLC={Choose+One}", "PLC=");
        body.replace("Product=Lumora-10", "Product=Quillon-40");
        QStringList decoded = annLeeDecoded(17, QString());
        decoded[0] = v.swName;
        QTest::addRow("a product without controllers sends an empty PLC") << v << body << decoded;
    }
    {
        Registration v = annLee();
        v.windows = v.hmi = v.plc = QString();
        QByteArray body = annLeeBody;
        body.replace("{Choose+One}", "");
        QStringList decoded = annLeeDecoded(15, QString());
        decoded[16] = decoded[17] = QString();
        QTest::addRow("lists without a selection send empty values") << v << body << decoded;
    }
    {
        Registration v = annLee();
        // Unescaped, "&" and "=" would split the pair, "%" would start an escape and "+" would be
        // read as a blank.
        v.app = QStringLiteral("a&b=c%d+e 100%");
        v.fields[1] = QStringLiteral("R=50% & Co+");
        QByteArray body = annLeeWith("App=", "App=a%26b%3Dc%25d%2Be+100%25");
        body.replace("Company=&", "Company=R%3D50%25+%26+Co%2B&");
        QStringList decoded = annLeeDecoded(appKey, v.app);
        decoded[3] = v.fields[1];
        QTest::addRow("form characters in the application text and a field are escaped")
            << v << body << decoded;
    }
    {
        Registration v = annLee();
        v.app = QStringLiteral("line one\nline two");
        QTest::addRow("multi-line text with LF")
            << v << annLeeWith("App=", "App=line+one%0D%0Aline+two")
            << annLeeDecoded(appKey, QStringLiteral("line one\r\nline two"));
    }
    {
        Registration v = annLee();
        // An existing CR LF stays one line break, and a lone CR becomes CR LF. The blank behind
        // "four" is trimmed.
        v.app = QStringLiteral("one\r\ntwo\r\n\r\nthree\rfour ");
        QTest::addRow("multi-line text with CR LF, blank line and lone CR")
            << v << annLeeWith("App=", "App=one%0D%0Atwo%0D%0A%0D%0Athree%0D%0Afour")
            << annLeeDecoded(appKey, QStringLiteral("one\r\ntwo\r\n\r\nthree\r\nfour"));
    }
    {
        Registration v = annLee();
        // One byte, %A9, shows Windows-1252 at work; UTF-8 would give %C2%A9.
        v.plc = QStringLiteral("Allen-Bradley SLC 500\u00A9");
        QTest::addRow("copyright sign in a controller name")
            << v << annLeeWith("PLC={Choose+One}", "PLC=Allen-Bradley+SLC+500%A9") << annLeeDecoded(17, v.plc);
    }
    {
        Registration v = annLee();
        // The last character takes two UTF-16 units in a QString but must give one "?", so the
        // encoder has to treat a surrogate pair as a whole.
        v.fields[0] = QStringLiteral("Zo\u00EB \u20AC\u2014 \u4E2D\u6587 \U0001F600!");
        QTest::addRow("Windows-1252 letters as bytes, other characters as '?'")
            << v << annLeeWith("Name=Ann+Lee", "Name=Zo%EB+%80%97+??+?!")
            << annLeeDecoded(2, QStringLiteral("Zo\u00EB \u20AC\u2014 ?? ?!"));
    }
    {
        Registration v = annLee();
        v.app = QStringLiteral("{x}'/.@#;:!?~*()[]<>\"\\|^`$,_-");
        QTest::addRow("other printable ASCII goes as it is")
            << v << annLeeWith("App=", "App={x}'/.@#;:!?~*()[]<>\"\\|^`$,_-") << annLeeDecoded(appKey, v.app);
    }
    {
        Registration v = annLee();
        // The literal is split because a hex escape takes in every hex digit that follows: "\x012"
        // would be one escape.
        v.fields[10] = QStringLiteral("1\x01" "2\x7F");
        QTest::addRow("control characters are escaped")
            << v << annLeeWith("Fax=&", "Fax=1%012%7F&") << annLeeDecoded(12, v.fields[10]);
    }
}

void TestRequestBody::encodesBody()
{
    QFETCH(Registration, values);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, decoded);

    const QByteArray encoded = encodeRequestBody(values);
    QCOMPARE(encoded, body);

    // Nothing but printable ASCII goes on the wire.
    for (const char c : encoded)
        QVERIFY2(c > 0x20 && c < 0x7F, qPrintable(QStringLiteral("byte %1").arg(int(c))));

    const auto pairs = decodeForm(encoded);
    // The sizes are compared before the loop, since at(i) must not run past the end of the key
    // list. A failed QCOMPARE leaves the function.
    QCOMPARE(pairs.size(), expectedRequestKeys().size());
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        QCOMPARE(pairs.at(i).first, expectedRequestKeys().at(i));
        QCOMPARE(pairs.at(i).second, decoded.at(i));
    }
}

QTEST_GUILESS_MAIN(TestRequestBody)
#include "tst_requestbody.moc"
