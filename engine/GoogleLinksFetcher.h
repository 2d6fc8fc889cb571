#pragma once

#include <QString>

struct ProgramState;

// The "Google BL" figure of a domain: one web search for the pages linking to it; the
// count framed by " of about <b>...</b> linking to" with its commas, "-" when the page
// does not say, and "?" when the request failed. Made for one figure of one row, then dropped.
class GoogleLinksFetcher
{
public:
    explicit GoogleLinksFetcher(ProgramState &state);

    QString getLinks(const QString &domain);

private:
    ProgramState &m_state;
    QString m_urlPrefix;
    QString m_answerPattern;
};
