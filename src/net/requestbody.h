#pragma once

#include "core/registration.h"
#include "net/serveraddress.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace corvane {

inline constexpr char kRequestHeader[] = "Content-Type: application/x-www-form-urlencoded";
inline constexpr char kRequestPath[] = "/scripts/swreg.asp";

// The nineteen keys of a registration, in the order they are sent.
inline constexpr std::array<const char *, 19> kRequestKeys = {
    "Product", "Version", "Name",  "Company", "Address", "Address2", "City",
    "State",   "Zip",     "Country", "Email", "Phone",   "Fax",      "Serial",
    "Vendor",  "Windows", "HMI",   "PLC",     "App",
};

// The nineteen key=value pairs joined by "&", spaces as "+". Characters that would break form
// decoding and non-ASCII characters are percent-encoded (Windows-1252 bytes, line breaks as
// %0D%0A); every other character goes as it is.
QByteArray encodeRequestBody(const Registration &values);

} // namespace corvane
