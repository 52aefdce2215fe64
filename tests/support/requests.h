#pragma once

#include "net/requestbody.h"

#include <QStringList>

namespace corvane::test {

// The nineteen keys as a registration server reads them, in order: written out here, not taken
// from the encoder, so that a test of the encoder has something of its own to compare with.
inline const QStringList &expectedRequestKeys()
{
    static const QStringList keys = {
        QStringLiteral("Product"), QStringLiteral("Version"), QStringLiteral("Name"),   QStringLiteral("Company"),
        QStringLiteral("Address"), QStringLiteral("Address2"), QStringLiteral("City"),  QStringLiteral("State"),
        QStringLiteral("Zip"),     QStringLiteral("Country"), QStringLiteral("Email"),  QStringLiteral("Phone"),
        QStringLiteral("Fax"),     QStringLiteral("Serial"),  QStringLiteral("Vendor"), QStringLiteral("Windows"),
        QStringLiteral("HMI"),     QStringLiteral("PLC"),     QStringLiteral("App"),
    };
    return keys;
}

// The record of the encoding example: Lumora-10, 2.00, Ann Lee, lists on their placeholders, and the
// single space the window puts into an empty Address2. `app` as given.
inline Registration annLeeValues(const QString &app = QStringLiteral(" "))
{
    Registration v;
    v.swName = QStringLiteral("Lumora-10");
    v.fields[Field::Version] = QStringLiteral("2.00");
    v.fields[Field::FullName] = QStringLiteral("Ann Lee");
    v.fields[Field::Address2] = QStringLiteral(" ");
    v.windows = v.hmi = v.plc = QStringLiteral("{Choose One}");
    v.app = app;
    return v;
}

} // namespace corvane::test
