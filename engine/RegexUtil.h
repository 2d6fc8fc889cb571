#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Cuts values out of service answers with regular expressions.
namespace RegexUtil {

// Compiles the pattern (case-sensitive, no options; the dot does not match line ends)
// and searches the subject for the leftmost match. Nothing when there is no match or
// the pattern does not compile; otherwise one entry per capturing group, in group
// order, holding the captured text, or a null QString when the group took no part.
std::optional<QStringList> firstMatchGroups(const QString &pattern, const QString &subject);

// Group number `group` (1 for the first) of the first match, or nothing when there is
// no match or the group did not take part in it.
std::optional<QString> firstMatchGroup(const QString &pattern, const QString &subject, int group);

} // namespace RegexUtil
