#pragma once

class QWidget;

namespace corvane {

// What screen readers hear of the program's windows beyond Qt's defaults: a list named by its
// caption (its value stays its value), only the real focus focused, the progress bar as a progress
// bar with its percentage and no actions, the program's windows as windows, and nothing of the
// widgets kept from them. Installed once, after the application object exists; later calls do
// nothing.
void installAccessibility();

// Keeps `widget` out of what screen readers see, e.g. an invisible hot spot. It must be a direct
// child of one of the program's windows.
void hideFromScreenReaders(QWidget *widget);

} // namespace corvane
