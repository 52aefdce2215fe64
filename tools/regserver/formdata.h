#pragma once

#include "net/requestbody.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>

namespace corvane::regserver {

// The keys of one registration: the program's own, in the order it sends them.
inline constexpr auto kFieldKeys = corvane::kRequestKeys;
inline constexpr std::size_t kFieldCount = kFieldKeys.size();
inline constexpr std::size_t kNameField = 2;

struct Registration
{
    std::array<QString, kFieldCount> values;  // indexed as kFieldKeys
};

// Decodes an application/x-www-form-urlencoded body: "+" is a space, %XX one byte, and the bytes
// of every key and value are Windows-1252. Each of the nineteen keys must appear exactly once and
// nothing else may: a stray pair usually means the sender left an "&" or "=" unencoded.
// On failure returns false and a short reason in error.
bool decodeRegistration(const QByteArray &body, Registration &out, QString &error);

} // namespace corvane::regserver
