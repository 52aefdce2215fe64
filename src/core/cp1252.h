#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvane {

// Windows-1252, the single-byte set of the registration server and of older saved files.
QString fromWindows1252(const QByteArray &bytes);
// Characters outside Windows-1252 become '?'.
QByteArray toWindows1252(const QString &text);
// The characters of `text` that Windows-1252 cannot carry, each once, in the order they first come
// (a surrogate pair as one); empty when the whole text goes as it is.
QStringList charactersOutsideWindows1252(const QString &text);
// UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise.
QString decodeUtf8OrWindows1252(const QByteArray &bytes);

} // namespace corvane
