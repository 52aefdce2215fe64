#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace corvane {

struct Product
{
    QString code;   // one letter, the first of the name
    QString name;   // display name, SWName
    int position;   // row in the product list
};

// The five products in list order.
const std::array<Product, 5> &productTable();
// "Software" for a code outside the table (codes compare exactly).
QString productName(const QString &code);
// 0 ("{Choose One}") for a code outside the table.
int productPosition(const QString &code);

// The value after the first occurrence of `name` in the argument text: `length` characters,
// fewer when the text ends sooner. Nothing when the switch is absent.
std::optional<QString> switchValue(const QString &arguments, const QString &name, int length);

// A whole-number version value as "#.00" text: 310 -> "3.10", 1000 -> "10.00", 99 -> ".99".
QString versionText(qint64 value);

// Text read as a number and taken to the nearest whole number (a half goes to the even
// neighbour); nothing when the text does not read as a number.
std::optional<qint64> readWholeNumber(const QString &text);

// The longest leading part of `text` that reads as a decimal number (optional sign, digits,
// optional "." fraction and, when `exponent`, an optional exponent), taken to the nearest whole
// number (a half goes to the even neighbour). `length` is 0 when no number leads the text;
// `value` is absent when the whole number has more than 18 digits.
struct LeadingNumber
{
    qsizetype length = 0;
    std::optional<qint64> value;
};
LeadingNumber readLeadingNumber(QStringView text, bool exponent);

// What a volume label carries, cut apart. Values that cannot be cut are absent.
struct LabelIdentity
{
    QString label;                  // with its first "." removed
    QString code;                   // first character, in capitals
    std::optional<QString> version; // version text, when the value reads as a number
    std::optional<QString> serial;  // up to five characters after the "_"
    bool hasSeparator = false;      // the label contains "_"
};

LabelIdentity cutVolumeLabel(const QString &label);
// The label's checks in order: known code, version at least 1, a "_", serial at least 1.
bool labelUsable(const LabelIdentity &identity);

} // namespace corvane
