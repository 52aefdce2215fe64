/*
 * Builds the texts offered in the form's pick lists for software, operating system, model and
 * controller. The software list comes from the product table, while the other three are chosen by
 * a product code that is compared as exact, case-sensitive text. Each list opens with a "choose
 * one" entry at row 0, so real choices start at row 1. Rows shift with the product code, so a row
 * number means something only together with the code its list was built for. Nothing is kept
 * between calls except the three fixed controller lists, which are built once and then reused.
 */
#include "rules/picklists.h"

#include "core/identity.h"

namespace corvane {

namespace {

// True when the code equals one of the given texts in full. An empty code or one in lower case
// matches none of the codes used below, so it gets the fallback branch of whichever list is asked
// for.
bool isOneOf(const QString &code, std::initializer_list<const char16_t *> codes)
{
    for (const char16_t *c : codes) {
        if (code == QStringView(c))
            return true;
    }
    return false;
}

// "Allen Bradley" without a hyphen and without the marks: this family is not the same entries
// as the other two lists and must not be unified with them.
const QStringList &controllerListA()
{
    // Built on the first call and kept for the life of the program, which is why a reference can
    // be returned. The first entry is written out here and in the two lists below, so a change to
    // kChooseOne does not reach them.
    static const QStringList list = {
        QStringLiteral("{Choose One}"),
        QStringLiteral("Allen Bradley Micrologix Series"),
        QStringLiteral("Allen Bradley SLC500 Series (DF1)"),
        QStringLiteral("Allen Bradley SLC500 Series (DH485)"),
        QStringLiteral("Allen Bradley PLC5 Series (DF1)"),
        QStringLiteral("Aromat FP"),
        QStringLiteral("Delta DVP"),
        QStringLiteral("GE Fanuc Series 90 (SNP-X)"),
        QStringLiteral("Idec Micro3 And OpenNet"),
        QStringLiteral("Koyo DL05, 105, 205, 350, 405"),
        QStringLiteral("Mitsubishi AJ71 Module"),
        QStringLiteral("Mitsubishi FX0n / FX2 Series"),
        QStringLiteral("Mitsubishi FX2n Series"),
        QStringLiteral("Modbus RTU Compatible"),
        QStringLiteral("Omron C - Series And CQM1"),
        QStringLiteral("Siemens S7-200 Series"),
        QStringLiteral("Siemens S7-300 (HMI Adapter)"),
        QStringLiteral("Telemecanique UniTelWay"),
        QStringLiteral("Toshiba T Series"),
        QStringLiteral("Other"),
        QStringLiteral("Multiple"),
    };
    return list;
}

const QStringList &controllerListN()
{
    static const QStringList list = {
        QStringLiteral("{Choose One}"),
        QStringLiteral("Allen-Bradley SLC 500\u00A9 Series"),
        QStringLiteral("Allen-Bradley PLC 5\u00A9 Series"),
        QStringLiteral("Allen-Bradley MicroLogix\u00A9 Series"),
        QStringLiteral("Animatics Smart Motor Drives"),
        QStringLiteral("API Motion Drives"),
        QStringLiteral("Aromat FP\u00A9 Series"),
        QStringLiteral("ASCII Slave"),
        QStringLiteral("CompuMotor 6000 and 6K Series"),
        QStringLiteral("Delta DVP\u00A9 Series"),
        QStringLiteral("Emerson Motion Control - Modbus"),
        QStringLiteral("Entertron - Modbus"),
        QStringLiteral("Fife CDP-01\u00A9 (Proprietary)"),
        QStringLiteral("GE Fanuc Series 90\u00A9"),
        QStringLiteral("Hitachi H\u00A9 Series"),
        QStringLiteral("Idec Micro3\u00A9 and OpenNet\u00A9 Series"),
        QStringLiteral("Industrial Control Links - Modbus"),
        QStringLiteral("Keyence KV\u00A9 Series"),
        QStringLiteral("Koyo DL305\u00A9 Series"),
        QStringLiteral("Koyo DL105\u00A9, DL205\u00A9, DL405\u00A9 Series"),
        QStringLiteral("Mitsubishi FX\u00A9 Series"),
        QStringLiteral("Modbus Network - Generic"),
        QStringLiteral("Modicon\u00A9 Series"),
        QStringLiteral("OMRON C-Series\u00A9 and CQM1\u00A9"),
        QStringLiteral("Pac Sci Motion PC830 Drives"),
        QStringLiteral("QuickSilver SilverMax Drives"),
        QStringLiteral("SAF Drives - Modbus"),
        QStringLiteral("Siemens S5\u00A9 Series"),
        QStringLiteral("Siemens S7-200\u00A9 Series"),
        QStringLiteral("Siemens TI305\u00A9 Series"),
        QStringLiteral("Siemens TI405\u00A9 Series"),
        QStringLiteral("Siemens TI505\u00A9 Series"),
        QStringLiteral("SixNet - Modbus"),
        QStringLiteral("Telemecanique TSX\u00A9 Series"),
        QStringLiteral("Toshiba T\u00A9 Series"),
        QStringLiteral("Yaskawa MP Series"),
        QStringLiteral("Other"),
        QStringLiteral("Multiple"),
    };
    return list;
}

// Holds a subset of the "N" entries, with the same spelling and in the same order, but at other
// rows: "GE Fanuc Series 90" is row 4 here and row 13 there.
const QStringList &controllerListV()
{
    static const QStringList list = {
        QStringLiteral("{Choose One}"),
        QStringLiteral("Allen-Bradley SLC 500\u00A9 Series"),
        QStringLiteral("Allen-Bradley PLC 5\u00A9 Series"),
        QStringLiteral("Allen-Bradley MicroLogix\u00A9 Series"),
        QStringLiteral("GE Fanuc Series 90\u00A9"),
        QStringLiteral("Idec Micro3\u00A9 and OpenNet\u00A9 Series"),
        QStringLiteral("Keyence KV\u00A9 Series"),
        QStringLiteral("Mitsubishi FX\u00A9 Series"),
        QStringLiteral("Modicon\u00A9 Series"),
        QStringLiteral("OMRON C-Series\u00A9 and CQM1\u00A9"),
        QStringLiteral("Siemens S5\u00A9 Series"),
        QStringLiteral("Siemens S7-200\u00A9 Series"),
        QStringLiteral("Siemens TI305\u00A9 Series"),
        QStringLiteral("Siemens TI405\u00A9 Series"),
        QStringLiteral("Siemens TI505\u00A9 Series"),
        QStringLiteral("Telemecanique TSX\u00A9 Series"),
        QStringLiteral("Other"),
        QStringLiteral("Multiple"),
    };
    return list;
}

} // namespace

QStringList softwareListEntries()
{
    // The products in table order, so a row is the position start-up selects by code.
    QStringList list{QString::fromLatin1(kChooseOne)};
    // The entry at index i of the table lands on row i + 1, behind the placeholder. Reordering the
    // table therefore moves the rows too.
    for (const Product &product : productTable())
        list << product.name;
    return list;
}

// The list has eight rows for "V", "N" and "Q" and seven for any other code. The extra entry goes
// in ahead of the rest, so "Windows 95" is row 2 for "V" but row 1 for "L".
QStringList osListEntries(const QString &code)
{
    QStringList list{QString::fromLatin1(kChooseOne)};
    // Only these product lines still run on 16-bit Windows.
    if (isOneOf(code, {u"V", u"N", u"Q"}))
        list << QStringLiteral("Windows 3.1 / 3.11");
    list << QStringLiteral("Windows 95") << QStringLiteral("Windows 98")
         << QStringLiteral("Windows NT 3.5x") << QStringLiteral("Windows NT 4.0")
         << QStringLiteral("Windows 2000") << QStringLiteral("Windows Millenium");
    return list;
}

// An unknown or empty code passes through every test below without a match and gets just the
// placeholder and "Multiple".
QStringList modelListEntries(const QString &code)
{
    QStringList list{QString::fromLatin1(kChooseOne)};
    if (code == u"L") {
        list << QStringLiteral("KX-11") << QStringLiteral("KX-12") << QStringLiteral("KX-13")
             << QStringLiteral("KX-14") << QStringLiteral("KX-15");
    } else if (code == u"B") {
        list << QStringLiteral("RT-21") << QStringLiteral("RT-22") << QStringLiteral("RT-23");
    } else {
        // "Q" runs on both the PV and the GL terminals, and alone on the PV-33.
        if (isOneOf(code, {u"V", u"Q"}))
            list << QStringLiteral("PV-31") << QStringLiteral("PV-32");
        if (code == u"Q")
            list << QStringLiteral("PV-33");
        // The same test as above is repeated so that PV-33 falls between its neighbours for "Q":
        // that code gets 31, 32, 33, 34, while "V" gets 31, 32, 34.
        if (isOneOf(code, {u"V", u"Q"}))
            list << QStringLiteral("PV-34");
        if (isOneOf(code, {u"N", u"Q"})) {
            // Both ends are included, which makes 14 models, GL-41 to GL-54. "Q" thus ends up with
            // 20 rows: the placeholder, four PV models, these 14 and "Multiple".
            for (int model = 41; model <= 54; ++model)
                list << QStringLiteral("GL-%1").arg(model);
        }
    }
    list << QStringLiteral("Multiple");
    return list;
}

// An empty optional means that the question does not apply, which differs from a list with no
// entries; callers must test for it before reading the value. The returned list is a copy, so
// changing it leaves the shared static one as it was.
std::optional<QStringList> controllerListEntries(const QString &code)
{
    if (isOneOf(code, {u"L", u"B"}))
        return controllerListA();
    if (code == u"N")
        return controllerListN();
    if (code == u"V")
        return controllerListV();
    // "Q" and unknown products have no controller question.
    return std::nullopt;
}

} // namespace corvane
