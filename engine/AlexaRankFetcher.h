#pragma once

#include <QString>

struct ProgramState;

// The "Alexa Rank" figure of a domain: one request to the Alexa data service; the
// number in the TEXT attribute of the first POPULARITY element, or "-" when there is
// none, also when the request failed. Made for one figure of one row, then dropped.
class AlexaRankFetcher
{
public:
    explicit AlexaRankFetcher(ProgramState &state);

    QString getRank(const QString &domain);

private:
    ProgramState &m_state;
    QString m_urlPrefix;
    QString m_answerPattern;
};
