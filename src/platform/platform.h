#pragma once

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/volumelabels.h"

#include <functional>
#include <memory>

namespace corvane {

// What the windows get from the outside world. main() fills it with the real services,
// the tests with recording doubles.
struct Platform
{
    Dialogs *dialogs = nullptr;
    VolumeLabels *volumeLabels = nullptr;
    Clipboard *clipboard = nullptr;
    Clock *clock = nullptr;
    Screen *screen = nullptr;
    // A fresh connection to the default printer for each print.
    std::function<std::unique_ptr<Printer>()> openPrinter;
};

} // namespace corvane
