/*
 * Cuts text into fields and reads strict decimal integers; parseDecimal checks every character
 * itself and leaves only the range to toInt.
 */
#include "TextFields.h"

namespace TextFields {

QStringList split(const QString &text, QChar sep)
{
    QStringList fields = text.split(sep);
    if (text.isEmpty())
        return fields; // one empty field
    // "a,b,," gives "a" and "b"; ",a" keeps its leading empty field.
    while (!fields.isEmpty() && fields.constLast().isEmpty())
        fields.removeLast();
    return fields;
}

bool parseDecimal(const QString &text, int &value)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    if (text.at(0) == u'-' || text.at(0) == u'+')
        ++i;
    if (i == text.size())
        return false;
    // "12a" fails here, while "2147483648" passes and toInt refuses it as too large.
    for (qsizetype k = i; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

} // namespace TextFields
