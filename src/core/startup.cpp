/*
 * Turns the command line, a drive's volume label and the saved file into one StartupResult. A
 * usable label wins; failing that, any non-empty arguments supply the product code and version;
 * the saved file is asked for only when there are no arguments at all. Product name, caption and
 * tab stops are derived last, from whichever source won, so they must stay below the file step.
 */
#include "core/startup.h"

#include "core/identity.h"
#include "core/rounding.h"
#include "core/title.h"

namespace corvane {

namespace {

const QString kDefaultVersion = QStringLiteral("3.10");

// Pixels from twips, the nearest whole number with a half going to the even neighbour.
int pixelsFromTwips(int twips, int twipsPerPixel)
{
    // Keeps a zero divisor out of the division; the 0 returned leads to the smaller window height.
    if (twipsPerPixel <= 0 || twips < 0)
        return 0;
    return int(divideHalfEven(twips, twipsPerPixel));
}

} // namespace

StartupResult resolveStartup(const StartupInput &input)
{
    StartupResult result;
    result.SWVersion = kDefaultVersion;
    const QString &arguments = input.arguments;

    if (!arguments.isEmpty()) {
        // Must run before the label step, which adds its messages only when DebugMode is set.
        if (arguments.contains(QStringLiteral("/#nml_mzicr_tyny#")))
            result.DebugMode = true;

        // "/ip:" with nothing behind it names no drive: the same as a failed query.
        const std::optional<QString> drive = switchValue(arguments, QStringLiteral("/ip:"), 1);
        // An empty value has no first character for drive->at(0) to read.
        if (drive && !drive->isEmpty()) {
            result.InstallPath = *drive + QStringLiteral(":\\");
            // Calling an empty std::function throws, so an unset callback counts as a failed
            // query.
            const std::optional<QString> label =
                input.queryVolumeLabel ? input.queryVolumeLabel(drive->at(0)) : std::nullopt;
            if (label) {
                const LabelIdentity identity = cutVolumeLabel(*label);
                if (result.DebugMode)
                    result.messages.append({identity.label, QStringLiteral("Volume Name"), true});
                if (identity.version)
                    result.SWVersion = *identity.version;
                result.SerialNum = identity.serial.value_or(QString());
                result.SW_ID = identity.code;
                result.labelValid = labelUsable(identity);
                if (result.DebugMode) {
                    // A value that could not be cut shows as nothing rather than a leftover default.
                    result.messages.append(
                        {QStringLiteral("SW ID: ") + identity.code + QStringLiteral(", Version: ")
                             + identity.version.value_or(QString()) + QStringLiteral(", Serial Num: ")
                             + identity.serial.value_or(QString()),
                         QString::fromLatin1(kApplicationTitle), false});
                }
            }
        }
    }

    if (result.labelValid) {
        result.fields[Field::Version] = result.SWVersion.left(fieldLimit(Field::Version));
        result.fields[Field::SerialNumber] = result.SerialNum.left(fieldLimit(Field::SerialNumber));
        result.identityFound = true;
    } else if (!arguments.isEmpty()) {
        result.SW_ID = switchValue(arguments, QStringLiteral("/sw:"), 1).value_or(QString());
        // Four characters that are no number leave the box empty rather than showing them raw.
        const std::optional<QString> version = switchValue(arguments, QStringLiteral("/ve:"), 4);
        const std::optional<qint64> value = version ? readWholeNumber(*version) : std::nullopt;
        if (value) {
            result.SWVersion = versionText(*value);
            result.fields[Field::Version] = result.SWVersion.left(fieldLimit(Field::Version));
        } else {
            // Also drops a version taken from an unusable label.
            result.SWVersion = kDefaultVersion;
        }
        // Set even when neither switch was found: any arguments at all keep the saved file from
        // being read.
        result.identityFound = true;
    }

    result.ScreenHeight = pixelsFromTwips(input.screenHeightTwips, input.twipsPerPixelY);
    // 9000 twips at 15 a pixel make 600 pixels and choose 8580; 8985 make 599 and choose 6180.
    result.windowHeight = result.ScreenHeight >= 600 ? 8580 : 6180;

    result.fields[Field::Country] = QStringLiteral("USA");

    if (!result.identityFound && input.readSavedFile) {
        if (const std::optional<QByteArray> bytes = input.readSavedFile()) {
            // The parser starts from the values so far, among them the country and the default
            // version, because the results are copied back over them.
            Registration entries;
            entries.fields = result.fields;
            entries.swVersion = result.SWVersion;
            parseSavedFile(*bytes, entries);
            result.fields = entries.fields;
            result.osPosition = entries.osPosition;
            result.modelPosition = entries.modelPosition;
            result.plcPosition = entries.plcPosition;
            result.app = entries.app;
            result.SWVersion = entries.swVersion;
            // Only the first character serves as the product code; an empty name gives an empty
            // code.
            result.SW_ID = entries.swName.left(1);
            result.fileRead = true;
        }
    }

    // The product comes from its code alone; a saved product position is never used.
    result.SWName = productName(result.SW_ID);
    result.softwarePosition = productPosition(result.SW_ID);

    result.caption = QStringLiteral("Register Corvane' ") + result.SWName;

    result.softwareTabStop = result.softwarePosition == 0;
    // The default 3.10 has four characters, so its box is no tab stop; 3.1 or an empty box is one.
    result.versionTabStop = result.fields[Field::Version].size() <= 3;
    result.serialTabStop = result.fields[Field::SerialNumber].size() != 5;

    result.Title = result.SWName + QStringLiteral(" Registration");
    return result;
}

} // namespace corvane
