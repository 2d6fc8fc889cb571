#include "RegexUtil.h"

#include "ErrorStream.h"

#include <QRegularExpression>

namespace RegexUtil {

std::optional<QStringList> firstMatchGroups(const QString &pattern, const QString &subject)
{
    // Every Unicode line end (CR, LF, CR LF, NEL, VT, FF, LS, PS) counts as one for the
    // dot, not just LF, so a value is never cut across a line break of any platform.
    const QRegularExpression expression(QStringLiteral("(*ANY)") + pattern);
    if (!expression.isValid()) {
        ErrorStream::print(QStringLiteral("RegexUtil::firstMatchGroups"),
            QStringLiteral("pattern \"") + pattern + QStringLiteral("\" does not compile: ")
                + expression.errorString());
        return std::nullopt;
    }
    const QRegularExpressionMatch match = expression.match(subject);
    if (!match.hasMatch())
        return std::nullopt;

    QStringList groups;
    for (int i = 1; i <= expression.captureCount(); ++i) {
        if (!match.hasCaptured(i)) {
            groups.append(QString()); // the group took no part
            continue;
        }
        const QString text = match.captured(i);
        groups.append(text.isNull() ? QStringLiteral("") : text); // an empty capture is still a capture
    }
    return groups;
}

std::optional<QString> firstMatchGroup(const QString &pattern, const QString &subject, int group)
{
    const std::optional<QStringList> groups = firstMatchGroups(pattern, subject);
    if (!groups || group < 1 || group > groups->size() || groups->at(group - 1).isNull())
        return std::nullopt;
    return groups->at(group - 1);
}

} // namespace RegexUtil
