#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
QByteArray charsetOf(const QByteArray &contentType);

// The kept beginning of a reply body as text. A declared UTF-8 is read as UTF-8; ISO-8859-1,
// US-ASCII and Windows-1252 are read as Windows-1252, as browsers do; anything else is UTF-8 when
// the bytes are valid UTF-8 and Windows-1252 otherwise. `cut`: the body went on beyond these
// bytes, so a character broken at the end is dropped rather than shown as a replacement.
QString replyBodyText(const QByteArray &bytes, const QByteArray &contentType, bool cut);

} // namespace corvane
