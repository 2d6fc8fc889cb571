#pragma once

#include <QString>

struct ProgramState;

// The "Yahoo BL" figure of a domain: one search for "www." followed by the domain; the
// count in "Inlinks (...)" with its commas, or "-" when there is none, also when the
// request failed. Made for one figure of one row, then dropped.
class YahooLinksFetcher
{
public:
    explicit YahooLinksFetcher(ProgramState &state);

    QString getLinks(const QString &domain);

private:
    ProgramState &m_state;
    QString m_answerPattern;
    QString m_urlPrefix;
    bool m_addWww = true;
};
