/*
 * Checks the filter that decides, box by box, whether a typed key gets through. The filter takes
 * the key by reference, returns true for a refused key and sets that key to 0. Named rows show
 * single cases, and a sweep then compares the filter with the same rules written out a second
 * time, for each box and each code from 0 to 255.
 */
#include "rules/keyfilter.h"

#include "core/fields.h"

#include <QTest>

namespace {

// Positions in the form's order of boxes. Index 0, the full name, is written as a plain number in
// its row.
constexpr int kCompany = 1;
constexpr int kAddress2 = 3;
constexpr int kCity = 4;
constexpr int kEmail = 8;
constexpr int kPhone = 9;
constexpr int kFax = 10;
constexpr int kVendor = 13;
constexpr int kVersion = int(corvane::Field::Version);
constexpr int kSerial = int(corvane::Field::SerialNumber);

} // namespace

class TestKeyFilter : public QObject
{
    Q_OBJECT

private slots:
    void filterKey_data();
    void filterKey();
    void everyCodeInEveryBox();
};

void TestKeyFilter::filterKey_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("keyIn");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("keyOut");

    // A key that gets through must come back unchanged: '.' in the version box goes in as 46 and
    // comes out as 46.
    auto taken = [](const char *name, int index, int key) {
        QTest::addRow("%s", name) << index << key << false << key;
    };
    auto refused = [](const char *name, int index, int key) {
        QTest::addRow("%s", name) << index << key << true << 0;
    };

    taken("serial 0", kSerial, '0');
    taken("serial 9", kSerial, '9');
    taken("serial backspace", kSerial, corvane::kBackspace);
    refused("serial dot", kSerial, '.');
    refused("serial letter", kSerial, 'a');
    refused("serial blank", kSerial, ' ');
    refused("serial ampersand", kSerial, '&');
    refused("serial accented", kSerial, 233);
    // The clipboard keys are control codes, not digits, so the serial and version boxes turn them
    // down while the free-text boxes let them pass.
    refused("serial ctrl-c", kSerial, corvane::kCopyKey);
    refused("serial ctrl-v", kSerial, corvane::kPasteKey);
    refused("serial ctrl-x", kSerial, corvane::kCutKey);

    taken("version dot", kVersion, '.');
    taken("version 5", kVersion, '5');
    taken("version backspace", kVersion, corvane::kBackspace);
    refused("version comma", kVersion, ',');
    refused("version blank", kVersion, ' ');
    refused("version letter", kVersion, 'A');
    refused("version plus", kVersion, '+');
    refused("version del", kVersion, 127);
    refused("version ctrl-c", kVersion, corvane::kCopyKey);
    refused("version ctrl-v", kVersion, corvane::kPasteKey);
    refused("version ctrl-x", kVersion, corvane::kCutKey);

    refused("company ampersand", kCompany, '&');
    refused("phone plus", kPhone, '+');
    refused("fax ampersand", kFax, '&');
    refused("address2 plus", kAddress2, '+');
    refused("city accented", kCity, 233);
    // 127 is the first code above the limit of 126 for free-text boxes; '~' below is 126 itself
    // and still passes.
    refused("city del", kCity, 127);
    refused("city 255", kCity, 255);
    // 233 held in a signed 8-bit char reads as 233 - 256 = -23. It lies below 126 and still has to
    // be refused, and the sweep, which starts at 0, does not reach it.
    refused("city negative code", kCity, -23);
    taken("city tilde", kCity, '~');
    taken("city letter", kCity, 'z');
    taken("city dot", kCity, '.');
    taken("city comma", kCity, ',');
    taken("city blank", kCity, ' ');
    taken("city backspace", kCity, corvane::kBackspace);
    taken("email equals", kEmail, '=');
    taken("email percent", kEmail, '%');
    taken("full name percent", 0, '%');
    taken("company ctrl-c", kCompany, corvane::kCopyKey);
    taken("phone ctrl-v", kPhone, corvane::kPasteKey);
    taken("vendor ctrl-x", kVendor, corvane::kCutKey);
    taken("vendor ctrl-a", kVendor, 1);
    taken("vendor ctrl-z", kVendor, 26);
}

void TestKeyFilter::filterKey()
{
    QFETCH(int, index);
    QFETCH(int, keyIn);
    QFETCH(bool, refused);
    QFETCH(int, keyOut);

    // The filter writes to its argument, so it gets a copy.
    int key = keyIn;
    QCOMPARE(corvane::filterKey(index, key), refused);
    QCOMPARE(key, keyOut);
}

// Each 8-bit code in each box: exactly the box's characters get through, and a refused key
// comes back as 0.
void TestKeyFilter::everyCodeInEveryBox()
{
    for (int index = 0; index < corvane::kFieldCount; ++index) {
        for (int code = 0; code <= 255; ++code) {
            // True when the key should get through. Code 46, the dot, is expected in the version
            // box and in free text but not in the serial box.
            bool expected;
            if (index == kSerial)
                expected = code == corvane::kBackspace || (code >= '0' && code <= '9');
            else if (index == kVersion)
                expected = code == corvane::kBackspace || (code >= '0' && code <= '9') || code == '.';
            else
                expected = code != '&' && code != '+' && code <= 126;

            int key = code;
            const bool refused = corvane::filterKey(index, key);
            // The sweep has no row names, so the message carries the box and the code.
            const QByteArray where = "index " + QByteArray::number(index) + " code " + QByteArray::number(code);
            QVERIFY2(refused == !expected, where.constData());
            // Code 0 passes in a free-text box and stays 0, just like a refused key. The returned
            // flag is what tells the two apart, which is why both are checked.
            QVERIFY2(key == (refused ? 0 : code), where.constData());
        }
    }
}

QTEST_APPLESS_MAIN(TestKeyFilter)
#include "tst_keyfilter.moc"
