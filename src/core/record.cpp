/*
 * Supplies the registration fields' captions from one table, built on the first call and shared
 * afterwards.
 */
#include "core/record.h"

namespace corvane {

const FieldTexts &fieldCaptions()
{
    // Position is the field index: "Version" must stay at 11 (kVersionField); too few entries
    // still compile, leaving empty captions at the end.
    static const FieldTexts captions = {
        QStringLiteral("Full Name"),     QStringLiteral("Company Name"),    QStringLiteral("Address"),
        QStringLiteral("Address2"),      QStringLiteral("City"),            QStringLiteral("State/Province"),
        QStringLiteral("Zip/Postal Code"), QStringLiteral("Country"),       QStringLiteral("Email Address"),
        QStringLiteral("Phone"),         QStringLiteral("Fax"),             QStringLiteral("Version"),
        QStringLiteral("Serial Number"), QStringLiteral("Purchased From"),
    };
    return captions;
}

} // namespace corvane
