/*
 * Pins down how a reply's bytes become text, in two table-driven tests. One takes the charset name
 * out of a Content-Type value, the other decodes a body with that header and a flag for a body cut
 * short. Qt Test runs a _data slot first, then the slot it is named after once for each row.
 */
#include "net/replybody.h"

#include <QTest>

using namespace corvane;

class TestReplyBody : public QObject
{
    Q_OBJECT

private slots:
    void charset_data();
    void charset();
    void text_data();
    void text();
};

void TestReplyBody::charset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("charset");

    QTest::addRow("none") << QByteArray("text/plain") << QByteArray();
    QTest::addRow("plain") << QByteArray("text/html; charset=ISO-8859-1") << QByteArray("ISO-8859-1");
    QTest::addRow("quoted") << QByteArray("text/plain; charset=\"utf-8\"") << QByteArray("utf-8");
    // The parameter name matches in any case, and blanks around "=" are not part of the value.
    QTest::addRow("after another parameter") << QByteArray("text/plain;format=flowed; CharSet = utf-8")
                                             << QByteArray("utf-8");
    QTest::addRow("a parameter without a value") << QByteArray("text/plain; charset") << QByteArray();
    QTest::addRow("empty") << QByteArray() << QByteArray();
}

void TestReplyBody::charset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, charset);
    QCOMPARE(charsetOf(contentType), charset);
}

void TestReplyBody::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("text");

    // Byte 0x80 tells the two charsets apart: a control character in ISO-8859-1, the euro sign in
    // Windows-1252.
    QTest::addRow("ISO-8859-1 read as Windows-1252")
        << QByteArray("\xA9 Corvane \x80") << QByteArray("text/html; charset=ISO-8859-1") << false
        << QStringLiteral("\u00A9 Corvane \u20AC");
    QTest::addRow("US-ASCII read as Windows-1252") << QByteArray("Jos\xE9") << QByteArray("text/plain; charset=us-ascii")
                                                   << false << QStringLiteral("Jos\u00E9");
    QTest::addRow("declared UTF-8") << QByteArray("Zo\xC3\xAB") << QByteArray("text/plain; charset=\"utf-8\"") << false
                                    << QStringLiteral("Zo\u00EB");
    // A UTF-8 declaration is binding: the lone 0xEB becomes U+FFFD, while the same bytes without a
    // declaration give U+00EB.
    QTest::addRow("declared UTF-8 that is not") << QByteArray("Zo\xEB") << QByteArray("text/plain; charset=utf-8")
                                                << false << QStringLiteral("Zo\uFFFD");
    QTest::addRow("undeclared, valid UTF-8") << QByteArray("Zo\xC3\xAB") << QByteArray("text/plain") << false
                                             << QStringLiteral("Zo\u00EB");
    QTest::addRow("undeclared, not UTF-8") << QByteArray("Zo\xEB") << QByteArray() << false << QStringLiteral("Zo\u00EB");
    QTest::addRow("a charset we do not know") << QByteArray("Zo\xEB") << QByteArray("text/plain; charset=koi8-r")
                                              << false << QStringLiteral("Zo\u00EB");
    // The dangling 0xC3 has to go before the UTF-8 check. Left in, it would make the bytes invalid
    // and turn the good C3 A9 into two Windows-1252 letters, as in the uncut row below.
    QTest::addRow("cut inside a character, undeclared")
        << QByteArray("a\xC3\xA9\xC3") << QByteArray() << true << QStringLiteral("a\u00E9");
    // E2 82 starts a three-byte character. Both bytes are dropped, so no U+FFFD appears at the
    // cut.
    QTest::addRow("cut inside a character, declared UTF-8")
        << QByteArray("a\xC3\xA9\xE2\x82") << QByteArray("text/plain; charset=UTF-8") << true << QStringLiteral("a\u00E9");
    // Not cut: a broken last character is the server's, and shows.
    QTest::addRow("whole body ending in half a character")
        << QByteArray("a\xC3\xA9\xC3") << QByteArray() << false << QStringLiteral("a\u00C3\u00A9\u00C3");
    QTest::addRow("empty") << QByteArray() << QByteArray("text/plain") << false << QString();
}

void TestReplyBody::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, cut);
    QFETCH(QString, text);
    QCOMPARE(replyBodyText(bytes, contentType, cut), text);
}

QTEST_GUILESS_MAIN(TestReplyBody)
#include "tst_replybody.moc"
