#pragma once

#include "core/savedfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

struct StartupInput
{
    QString arguments;
    // Asked only when the arguments hold "/ip:"; nothing means the query failed.
    std::function<std::optional<QString>(QChar driveLetter)> queryVolumeLabel;
    // Asked only when start-up needs the saved file; nothing means there is none.
    std::function<std::optional<QByteArray>()> readSavedFile;
    int screenHeightTwips = 0;
    int twipsPerPixelY = 15;
};

struct StartupMessage
{
    QString text;
    QString title;
    bool informationIcon = false;
    friend bool operator==(const StartupMessage &, const StartupMessage &) = default;
};

// Everything start-up decides, for the window to apply in order.
struct StartupResult
{
    bool DebugMode = false;
    QString InstallPath;
    QString SW_ID;
    QString SWName;
    QString SWVersion;
    QString SerialNum;
    int ScreenHeight = 0;       // pixels
    int windowHeight = 0;       // outer height in twips

    FieldTexts fields;          // the fourteen boxes, cut to their limits
    QString app;

    int softwarePosition = 0;   // from the product table, never from the file
    int osPosition = 0;
    int modelPosition = 0;
    int plcPosition = 0;

    bool softwareTabStop = true;
    bool versionTabStop = true;
    bool serialTabStop = true;

    QString Title;
    QString caption;

    bool identityFound = false;
    bool labelValid = false;
    bool fileRead = false;

    // Diagnostic boxes to show before the window, in order.
    QList<StartupMessage> messages;
};

StartupResult resolveStartup(const StartupInput &input);

} // namespace corvane
