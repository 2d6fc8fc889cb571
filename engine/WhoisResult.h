#pragma once

#include <QString>
#include <QStringList>

// What one registry lookup found out about one domain name: six texts, always all six.
// A field holds a value from the registry's answer, or one of the marks
//   "-"                    not looked for (the name is available, or its TLD is not handled)
//   "?"                    the registry query failed
//   "Unable to find Info"  looked for in a registered name's answer and not found
struct WhoisResult
{
    // Positions of the texts, for callers that walk them in order.
    enum Index { Domain = 0, Registrar, Status, CreationDate, ExpirationDate, NameServers, Count };

    QString domain; // the name as passed to the lookup, unchanged
    QString registrar;
    QString status; // "Available", "Taken", "Unknown TLD" or "?"
    QString creationDate; // "yyyy-MM-dd", or the registry's text when it does not parse
    QString expirationDate; // as creationDate
    QString nameServers; // every name server, each followed by one blank

    // The six texts in index order.
    QStringList texts() const { return {domain, registrar, status, creationDate, expirationDate, nameServers}; }

    // A result whose five fields after the domain all hold mark.
    static WhoisResult filled(const QString &domain, const QString &mark)
    {
        return WhoisResult {domain, mark, mark, mark, mark, mark};
    }

    friend bool operator==(const WhoisResult &, const WhoisResult &) = default;
};
