// user.dat as any bytes: the reader never crashes, keeps every value within its box, reads the
// lines in order, and what it read survives a save and a second read unchanged.
#include "core/fields.h"
#include "core/savedfile.h"
#include "fuzzinput.h"

using namespace corvane;
using corvane::fuzz::check;

namespace {

Registration defaults(const QString &mark, int position)
{
    Registration entries;
    for (int i = 0; i < kFieldCount; ++i)
        entries.fields[size_t(i)] = mark + QString::number(i);
    entries.softwarePosition = entries.osPosition = entries.modelPosition = entries.plcPosition = position;
    entries.app = mark + QStringLiteral("app");
    entries.swVersion = mark + QStringLiteral("version");
    entries.swName = mark + QStringLiteral("name");
    return entries;
}

// The text values in line order (lines 1-14, 19, 20, 21).
QStringList texts(const Registration &e)
{
    QStringList list(e.fields.begin(), e.fields.end());
    list << e.app << e.swVersion << e.swName;
    return list;
}

QList<int> positions(const Registration &e)
{
    return {e.softwarePosition, e.osPosition, e.modelPosition, e.plcPosition};
}

void checkLimits(const Registration &e)
{
    for (int i = 0; i < kFieldCount; ++i)
        check(e.fields[size_t(i)].size() <= fieldLimit(i), "field over its limit", QString::number(i));
    check(e.app.size() <= kAppLimit, "application text over 250");
    check(e.swVersion.size() <= 255 && e.swName.size() <= 255, "version or name over 255");
    for (const int p : positions(e))
        check(p >= -32768 && p <= 32767, "position outside 16 bits", QString::number(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Two runs from different start values tell what was read from what was left alone.
    Registration a = defaults(QStringLiteral("\x01" "A"), 11111);
    Registration b = defaults(QStringLiteral("\x01" "B"), 22222);
    parseSavedFile(bytes, a);
    parseSavedFile(bytes, b);
    checkLimits(a);

    const QStringList ta = texts(a);
    const QStringList tb = texts(b);
    bool pastEnd = false;
    for (qsizetype i = 0; i < ta.size(); ++i) {
        const bool read = ta.at(i) == tb.at(i);
        // A value not read keeps its start value; the reader stops at the file's end, so once a
        // value is left alone every later one is too.
        check(read || ta.at(i).startsWith(QLatin1String("\x01" "A")), "text value neither read nor kept");
        check(!(read && pastEnd), "a value read after one that was not", QString::number(i));
        pastEnd = pastEnd || !read;
    }
    const QList<int> pa = positions(a);
    const QList<int> pb = positions(b);
    for (qsizetype i = 0; i < pa.size(); ++i)
        check(pa.at(i) == pb.at(i) || (pa.at(i) == 11111 && pb.at(i) == 22222), "position neither read nor kept");

    // What was read is written and read back unchanged, and the written file is stable.
    const QByteArray saved = serializeSavedFile(a);
    check(saved.count("\r\n") == 21 && saved.endsWith("\r\n"), "saved file is not 21 CR LF lines");
    Registration again = defaults(QStringLiteral("\x01" "C"), 33333);
    parseSavedFile(saved, again);
    for (qsizetype i = 0; i < ta.size(); ++i)
        check(texts(again).at(i) == ta.at(i), "value changed by save and read", QString::number(i));
    check(positions(again) == pa, "position changed by save and read");
    check(serializeSavedFile(again) == saved, "second save differs");
    return 0;
}
