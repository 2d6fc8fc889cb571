#pragma once

#include <QString>

struct ProgramState;

// The "Page Rank" figure of a domain: one request to the toolbar PageRank service for
// "www." followed by the domain, carrying the toolbar checksum of that text.
//
// Made for one figure of one row on the row's own thread, then dropped.
class PageRankQuery
{
public:
    explicit PageRankQuery(ProgramState &state);

    // The rank text (the third ":"-field of the answer), or "-" when there is none,
    // also when the request failed. The domain is used exactly as given.
    QString getPageRank(const QString &domain);

    // The checksum, on 64-bit signed arithmetic. Characters count by their UTF-16 code units.
    static qint64 strToNum(const QString &text, qint64 check, qint64 magic);
    static qint64 hashUrl(const QString &text); // always in 0 to 4294967295
    static QString checkHash(qint64 hash); // "7", a check digit, the hash's decimal text

private:
    ProgramState &m_state;
    QString m_queryPrefix;
    bool m_addWww = true;
};
