/*
 * Checks the test a form has to pass before it is sent or printed, which yields either nothing or
 * one failure with its target, box index and message. The rows start from a form without faults
 * and change only a few entries, so each shows one rule. Rows with two faults settle which is
 * reported: empty required boxes in ascending order, then the product, then the version format,
 * then the language of the application text. Sending by internet asks more than printing does: an
 * email address, and characters that Windows-1252 can carry.
 */
#include "rules/validation.h"

#include <QTest>

using namespace Qt::StringLiterals;
using corvane::ValidationFailure;
using Target = ValidationFailure::Target;

namespace {

// Kept as int to fit a plain table column; validateForm() turns the number back into the button.
constexpr int kInternet = int(corvane::FinishButton::Internet);
constexpr int kPrint = int(corvane::FinishButton::Print);

const QString kVersionMessage = u"Please specify the version as 'n.nn'."_s;
const QString kProductMessage = u"Please select a Software Product."_s;
const QString kLanguageMessage = u"Please use more appropriate language."_s;

// A form that passes every test; rows change only what they are about.
QStringList validFields()
{
    // By position, as the index numbers in the rows count: 8 is the email address, 11 the version,
    // 12 the serial number.
    return {u"Ada Smith"_s, u"Acme Controls"_s, u"1 Main St"_s, u"Suite 2"_s, u"Springfield"_s,
            u"IL"_s, u"62701"_s, u"USA"_s, u"ada@example.com"_s, u"555-0100"_s, u"555-0101"_s,
            u"3.10"_s, u"12345"_s, u"Dealer"_s};
}

// Each call starts again from the valid form, so changes do not carry over between rows. with({{8,
// QString()}}) is that form with the email address emptied.
QStringList with(std::initializer_list<std::pair<int, QString>> changes)
{
    QStringList fields = validFields();
    for (const auto &[index, text] : changes)
        fields[index] = text;
    return fields;
}

// The list needs an entry for each box, since at() does not allow an index past the end. A row of
// -1 stands for no selection.
corvane::Registration makeInput(const QStringList &fields, int softwareRow, const QString &app)
{
    corvane::Registration input;
    for (int i = 0; i < corvane::kFieldCount; ++i)
        input.fields[i] = fields.at(i);
    input.softwarePosition = softwareRow;
    input.app = app;
    return input;
}

} // namespace

class TestValidation : public QObject
{
    Q_OBJECT

private slots:
    void validateForm_data();
    void validateForm();
    void messageNamesTheShownCaption();
};

void TestValidation::validateForm_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("softwareRow");
    QTest::addColumn<QString>("app");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("fieldIndex");
    QTest::addColumn<QString>("message");

    // Round brackets make a list of kFieldCount empty strings, one for each box, not a list
    // without entries.
    const QStringList empty(corvane::kFieldCount);
    const QString app = u"Packaging line monitoring"_s;
    // The 0 and -1 only fill the columns; a passing row returns before they are compared.
    auto pass = [&](const char *name, int button, const QStringList &fields, int row, const QString &text) {
        QTest::addRow("%s", name) << button << fields << row << text << false << 0 << -1 << QString();
    };
    // The index is that of the box at fault, or -1 when the product or the application text is to
    // blame.
    auto fail = [&](const char *name, int button, const QStringList &fields, int row, const QString &text,
                    Target target, int index, const QString &message) {
        QTest::addRow("%s", name) << button << fields << row << text << true << int(target) << index << message;
    };

    pass("valid form, internet", kInternet, validFields(), 2, app);
    pass("valid form, print", kPrint, validFields(), 2, app);

    // Required fields, ascending.
    fail("all empty, internet", kInternet, empty, 0, QString(), Target::Field, 0, u"Full Name is required."_s);
    // The product is missing here as well, but the empty boxes are reported before it.
    fail("all empty, print", kPrint, empty, 0, QString(), Target::Field, 0, u"Full Name is required."_s);
    pass("email empty, print", kPrint, with({{8, QString()}}), 2, app);
    fail("email empty, internet", kInternet, with({{8, QString()}}), 2, app, Target::Field, 8,
         u"Email Address is required."_s);
    fail("city and email empty", kInternet, with({{4, QString()}, {8, QString()}}), 2, app,
         Target::Field, 4, u"City is required."_s);
    // Printing does not need the email address, so index 8 is passed over and the phone at 9 is
    // the first fault.
    fail("email and phone empty, print", kPrint, with({{8, QString()}, {9, QString()}}), 2, app,
         Target::Field, 9, u"Phone is required."_s);
    fail("zip empty", kInternet, with({{6, QString()}}), 2, app, Target::Field, 6,
         u"Zip/Postal Code is required."_s);
    fail("purchased from empty", kPrint, with({{13, QString()}}), 2, app, Target::Field, 13,
         u"Purchased From is required."_s);
    fail("version empty", kInternet, with({{11, QString()}}), 2, app, Target::Field, 11,
         u"Version is required."_s);
    // A single blank counts as filled in; the text is not trimmed before the check.
    pass("single blank passes", kInternet, with({{0, u" "_s}, {7, u" "_s}}), 2, app);
    pass("address2 and fax empty", kInternet, with({{3, QString()}, {10, QString()}}), 2, app);

    // Product.
    fail("product placeholder", kInternet, validFields(), 0, app, Target::Software, -1, kProductMessage);
    // Only the placeholder at row 0 is turned down, not the absence of a selection.
    pass("no product selection", kInternet, validFields(), -1, app);
    fail("field before product", kInternet, with({{12, QString()}}), 0, app, Target::Field, 12,
         u"Serial Number is required."_s);

    // Version format: a dot and at least four characters, nothing else.
    fail("version 1.0", kInternet, with({{11, u"1.0"_s}}), 2, app, Target::Field, 11, kVersionMessage);
    // Four characters but no dot, where "1.0" above has the dot but only three characters. Each
    // row breaks one half of the rule.
    fail("version 1000", kInternet, with({{11, u"1000"_s}}), 2, app, Target::Field, 11, kVersionMessage);
    fail("version of blanks", kInternet, with({{11, u"    "_s}}), 2, app, Target::Field, 11, kVersionMessage);
    pass("version 1.00", kInternet, with({{11, u"1.00"_s}}), 2, app);
    pass("version 12.5", kInternet, with({{11, u"12.5"_s}}), 2, app);
    pass("version 1.234", kInternet, with({{11, u"1.234"_s}}), 2, app);
    // The dot may stand anywhere, even last or first as in the next row.
    pass("version 123.", kInternet, with({{11, u"123."_s}}), 2, app);
    pass("version .123", kInternet, with({{11, u".123"_s}}), 2, app);
    // The blank at the end counts as the fourth character.
    pass("version 1.0 with blank, untrimmed", kInternet, with({{11, u"1.0 "_s}}), 2, app);
    fail("product before version", kInternet, with({{11, u"1.0"_s}}), 0, app, Target::Software, -1,
         kProductMessage);

    // Language, in the application text only.
    fail("word in lower case", kInternet, validFields(), 2, u"oh damn it"_s, Target::App, -1, kLanguageMessage);
    // The language check applies to printing too and ignores case. The rows below show that it
    // also finds a word inside a longer one and after a line break.
    fail("word in mixed case", kPrint, validFields(), 2, u"ShIt happens"_s, Target::App, -1, kLanguageMessage);
    fail("word in upper case", kInternet, validFields(), 2, u"FUCK"_s, Target::App, -1, kLanguageMessage);
    fail("word inside longer word", kInternet, validFields(), 2, u"a goddamned conveyor"_s, Target::App, -1,
         kLanguageMessage);
    fail("word on second line", kInternet, validFields(), 2, u"Line 1\r\nbullShitting"_s, Target::App, -1,
         kLanguageMessage);
    fail("version before language", kInternet, with({{11, u"1.0"_s}}), 2, u"damn"_s, Target::Field, 11,
         kVersionMessage);
    // The words are looked for as unbroken text, so a blank inside one hides it.
    pass("word split by blank", kInternet, validFields(), 2, u"d amn sh it"_s);
    pass("word in company name", kInternet, with({{1, u"Damn Fine Shit Co"_s}}), 2, app);
    pass("empty app", kInternet, validFields(), 2, QString());
    pass("app of blanks", kInternet, validFields(), 2, u"   "_s);

    // The server reads Windows-1252: what it cannot carry stops the press instead of arriving as
    // "?". Windows-1252's own letters beyond Latin-1 pass; the fax form prints anything.
    const auto unreadable = [](const QString &what, const QString &listed) {
        // Puts together the expected message from the caption and the listed characters, which are
        // separated by single blanks.
        return what + u" holds characters that cannot be sent to the registration server: "_s + listed
            + u". Please replace them, or use 'Print Faxable Form'."_s;
    };
    fail("Polish name", kInternet, with({{0, u"\u0141ukasz W\u00f3jcik"_s}}), 2, app, Target::Field, 0,
         unreadable(u"Full Name"_s, u"\u0141"_s));
    fail("each character once, in order", kInternet, with({{4, u"\u0141\u00f3d\u017a \u017b\u00f3\u0142\u0107 \u0141"_s}}),
         2, app, Target::Field, 4, unreadable(u"City"_s, u"\u0141 \u017a \u017b \u0142 \u0107"_s));
    fail("Cyrillic in the application text", kInternet, validFields(), 2, u"\u041b\u0438\u043d\u0438\u044f 3"_s,
         Target::App, -1, unreadable(u"The application text"_s, u"\u041b \u0438 \u043d \u044f"_s));
    // This character takes two UTF-16 units but must be listed once and whole, not as two halves.
    fail("a character beyond the BMP", kInternet, with({{1, u"Acme \U0001F600"_s}}), 2, app, Target::Field, 1,
         unreadable(u"Company Name"_s, u"\U0001F600"_s));
    // The boxes are gone through by index, not in the order the changes are written here, and the
    // message lists the characters of the first faulty box alone.
    fail("the first field in order", kInternet, with({{2, u"\u0141"_s}, {0, u"\u0130"_s}}), 2, app, Target::Field, 0,
         unreadable(u"Full Name"_s, u"\u0130"_s));
    pass("Windows-1252 letters", kInternet, with({{0, u"Zo\u00eb \u0160koda \u017di\u017eek"_s}}), 2,
         u"\u20ac 5 \u2013 \u201cline\u201d"_s);
    pass("the fax form prints any letter", kPrint, with({{0, u"\u0141ukasz"_s}}), 2, u"\u041b"_s);
}

void TestValidation::validateForm()
{
    QFETCH(int, button);
    QFETCH(QStringList, fields);
    QFETCH(int, softwareRow);
    QFETCH(QString, app);
    QFETCH(bool, fails);
    QFETCH(int, target);
    QFETCH(int, fieldIndex);
    QFETCH(QString, message);

    const std::optional<ValidationFailure> result =
        corvane::validateForm(corvane::FinishButton(button), makeInput(fields, softwareRow, app));
    // On a mismatch the test stops here, so the result is read below only when there is one.
    QCOMPARE(result.has_value(), fails);
    if (!fails)
        return;
    QCOMPARE(int(result->target), target);
    QCOMPARE(result->fieldIndex, fieldIndex);
    QCOMPARE(result->message, message);
}

// Each required field, left empty alone, is named by the caption its label shows in the window.
void TestValidation::messageNamesTheShownCaption()
{
    for (int i = 0; i < corvane::kFieldCount; ++i) {
        // The product row is valid and an empty application text passes, so the emptied box is the
        // only possible fault.
        const corvane::Registration input = makeInput(with({{i, QString()}}), 2, QString());
        const auto result = corvane::validateForm(corvane::FinishButton::Internet, input);
        // Works in both directions: an optional box left empty must give no failure. The emptied
        // version box is reported as required, not as badly formatted.
        QCOMPARE(result.has_value(), corvane::fieldRequired(corvane::Field(i), corvane::FinishButton::Internet));
        if (!result)
            continue;
        QCOMPARE(result->fieldIndex, i);
        // The caption comes from the program's own list, so a renamed label has to show up in the
        // message as well.
        QCOMPARE(result->message, corvane::fieldCaptions()[i] + u" is required."_s);
    }
}

QTEST_APPLESS_MAIN(TestValidation)
#include "tst_validation.moc"
