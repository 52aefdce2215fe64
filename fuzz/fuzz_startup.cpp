// Start-up from any argument text, any volume label and any saved file: it never crashes and
// always leaves a state the window can apply.
//
// Input: a settings byte, then (split by fuzzinput.h) the argument text, the label and, raw, the
// saved file. Settings: bit 0 the label query fails, bit 1 there is no saved file, bits 2-7 pick the
// screen height.
#include "core/fields.h"
#include "core/identity.h"
#include "core/startup.h"
#include "fuzzinput.h"

using namespace corvane;
using corvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    const fuzz::Parts parts = fuzz::splitInput(data + 1, size - 1, 2);

    StartupInput input;
    input.arguments = parts.texts.at(0);
    const QString label = parts.texts.at(1);
    // The saved file is the raw rest, so anything a file can hold reaches the reader.
    const QByteArray &saved = parts.rest;
    const bool labelFails = settings & 1;
    const bool noFile = settings & 2;
    static const int heightsPx[] = {0, 1, 479, 480, 599, 600, 601, 768, 1080, 2160, 32767, 65535, 1 << 20};
    const int heightPx = heightsPx[(settings >> 2) % std::size(heightsPx)];
    input.screenHeightTwips = heightPx * 15;
    input.twipsPerPixelY = 15;

    int labelQueries = 0;
    int fileReads = 0;
    input.queryVolumeLabel = [&](QChar) -> std::optional<QString> {
        ++labelQueries;
        return labelFails ? std::nullopt : std::optional<QString>(label);
    };
    input.readSavedFile = [&]() -> std::optional<QByteArray> {
        ++fileReads;
        return noFile ? std::nullopt : std::optional<QByteArray>(saved);
    };

    const StartupResult r = resolveStartup(input);
    const QString detail = input.arguments.left(80);

    check(r.windowHeight == 6180 || r.windowHeight == 8580, "window height", QString::number(r.windowHeight));
    check((r.windowHeight == 8580) == (heightPx >= 600), "window height for the screen");
    check(r.Title == r.SWName + QStringLiteral(" Registration"), "Title", r.Title);
    check(r.caption == QStringLiteral("Register Corvane' ") + r.SWName, "caption", r.caption);
    check(r.SWName == productName(r.SW_ID), "SWName does not follow SW_ID", r.SWName);
    check(r.softwarePosition == productPosition(r.SW_ID), "product position");
    check(r.softwarePosition >= 0 && r.softwarePosition <= 5, "product position range");
    check(r.SW_ID.size() <= 1, "SW_ID longer than one character", r.SW_ID);
    check(r.DebugMode == input.arguments.contains(QStringLiteral("/#nml_mzicr_tyny#")), "DebugMode without its switch");

    for (int i = 0; i < kFieldCount; ++i)
        check(r.fields[size_t(i)].size() <= fieldLimit(i), "field over its limit", QString::number(i));
    check(r.app.size() <= kAppLimit, "application text over 250");
    check(r.SWVersion.size() <= 255, "SWVersion over 255");
    for (const int p : {r.osPosition, r.modelPosition, r.plcPosition})
        check(p >= -32768 && p <= 32767, "list position outside 16 bits", QString::number(p));

    // Diagnostic boxes only in diagnostic mode, and only the label's two.
    check(r.messages.isEmpty() || r.DebugMode, "message without diagnostic mode", detail);
    check(r.messages.isEmpty() || r.messages.size() == 2, "diagnostic boxes come as a pair");
    check(r.messages.isEmpty() || labelQueries == 1, "diagnostic boxes without a label");

    // Each source is asked at most once, and the file only without arguments.
    check(labelQueries <= 1 && fileReads <= 1, "a source asked twice");
    check(labelQueries == 0 || input.arguments.contains(QStringLiteral("/ip:")), "label asked without /ip:");
    check(fileReads == 0 || input.arguments.isEmpty(), "saved file read despite arguments", detail);
    check(!r.fileRead || (fileReads == 1 && !noFile), "fileRead without a file");
    check(r.identityFound == !input.arguments.isEmpty(), "identity found without arguments, or not with them");
    check(r.fileRead || r.fields[Field::Country] == QStringLiteral("USA"), "Country is not USA");
    check(r.fileRead || input.arguments.isEmpty() || r.app.isEmpty(), "application text from nowhere");
    if (r.labelValid) {
        check(r.SWName != QStringLiteral("Software"), "usable label without a product");
        check(r.fields[Field::SerialNumber] == r.SerialNum.left(5), "serial box is not the label's serial");
    }
    return 0;
}
