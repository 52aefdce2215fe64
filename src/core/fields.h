#pragma once

#include <QString>
#include <array>

namespace corvane {

// The fourteen text fields of a registration, in index order; the index is a field's identity
// everywhere: the boxes txtRegInfo(0) to txtRegInfo(13), the saved file's first lines, the request.
enum class Field {
    FullName, CompanyName, Address, Address2, City, StateProvince, ZipPostalCode, Country,
    EmailAddress, Phone, Fax, Version, SerialNumber, PurchasedFrom
};
inline constexpr int kFieldCount = 14;
// Most characters the description of the customer's application (txtApp) holds.
inline constexpr int kAppLimit = 250;

// One value per field, reached by index or by name.
template<class T>
struct PerField : std::array<T, kFieldCount>
{
    using std::array<T, kFieldCount>::operator[];
    T &operator[](Field field) { return (*this)[std::size_t(field)]; }
    const T &operator[](Field field) const { return (*this)[std::size_t(field)]; }
};
using FieldTexts = PerField<QString>;

// Captions of the field labels, as the window's labels show them.
const FieldTexts &fieldCaptions();

// Most characters a field holds.
constexpr int fieldLimit(Field field)
{
    return field == Field::Version || field == Field::SerialNumber ? 5 : 255;
}
constexpr int fieldLimit(int index)
{
    return fieldLimit(Field(index));
}

// Leading and trailing blanks cut; tabs and line breaks belong to the value.
QString trimBlanks(const QString &text);

} // namespace corvane
