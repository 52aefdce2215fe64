#pragma once

#include <QString>
#include <QStringView>

namespace corvane::regserver {

// Text for one log line: control characters, which a client can send to reach the terminal,
// become visible. C0 controls and DEL show as their control pictures (ESC as U+241B), C1
// controls and invisible format characters (bidirectional overrides, for example) as <U+XXXX>.
QString escapeForLog(QStringView text);

// Writes "regserver: " and the escaped line to stderr.
void logLine(const QString &line);

// Sends Qt's own messages, the HTTP library's among them, through logLine.
void installLogHandler();

} // namespace corvane::regserver
