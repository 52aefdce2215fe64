#pragma once

#include <QString>

namespace corvane {

// What the command line asks for before any window opens.
enum class CommandLineRequest { Run, Help, Version };

// argv[1..] joined with single spaces: the one text the switches are searched in.
QString joinedArguments(int argc, const char *const *argv);

// Help or Version only when the whole argument text is exactly "--help"/"-h" or
// "--version"/"-V"; every other text is left to the switch scanning.
CommandLineRequest commandLineRequest(const QString &arguments);

// What is printed for Help and Version (empty for Run).
QString commandLineAnswer(CommandLineRequest request);

} // namespace corvane
