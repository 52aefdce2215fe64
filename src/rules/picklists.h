#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

inline constexpr char kChooseOne[] = "{Choose One}";

// The product list: "{Choose One}" then the five products in table order.
QStringList softwareListEntries();
// The operating-system list for a product code.
QStringList osListEntries(const QString &code);
// The terminal-model list for a product code.
QStringList modelListEntries(const QString &code);
// The controller list for a product code; nothing when the code has no controller question.
std::optional<QStringList> controllerListEntries(const QString &code);

} // namespace corvane
