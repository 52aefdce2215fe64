/*
 * Supplies the field captions and the trimming of blanks for field values.
 */
#include "core/fields.h"

namespace corvane {

const FieldTexts &fieldCaptions()
{
    // The order must follow enum Field, because a caption is found by its field's index. Built
    // once, so the returned reference stays valid.
    static const FieldTexts captions = {
        QStringLiteral("Full Name"),     QStringLiteral("Company Name"),    QStringLiteral("Address"),
        QStringLiteral("Address2"),      QStringLiteral("City"),            QStringLiteral("State/Province"),
        QStringLiteral("Zip/Postal Code"), QStringLiteral("Country"),       QStringLiteral("Email Address"),
        QStringLiteral("Phone"),         QStringLiteral("Fax"),             QStringLiteral("Version"),
        QStringLiteral("Serial Number"), QStringLiteral("Purchased From"),
    };
    return captions;
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    // Stops at begin, so a text of blanks alone gives an empty result.
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace corvane
