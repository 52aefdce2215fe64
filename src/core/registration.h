#pragma once

#include "core/fields.h"

#include <QString>

namespace corvane {

// One registration as the form holds it when a finish button runs, read from the controls once.
// Validation, the save (user.dat's 21 lines), the fax page and the request each read their part.
struct Registration
{
    FieldTexts fields;          // the fourteen boxes; user.dat's lines 1 to 14
    int softwarePosition = 0;   // the product list's row, -1 when none is selected; line 15
    int osPosition = 0;         // the survey lists' positions as the save keeps them; lines 16 to 18
    int modelPosition = 0;
    int plcPosition = 0;
    QString windows;            // the survey lists' selected entries; empty when none is selected
    QString hmi;
    QString plc;
    QString app;                // line 19; its line breaks are stored as bare LF
    QString swVersion;          // line 20
    QString swName;             // line 21; the product the request and the fax page name
};

} // namespace corvane
