#pragma once

#include <QString>

struct ProgramState;

// The "Alexa BL" figure of a domain: one request to the Alexa data service; the
// number of the first LINKSIN element, or "-" when there is none, also when the
// request failed. Made for one figure of one row, then dropped.
class AlexaLinksFetcher
{
public:
    explicit AlexaLinksFetcher(ProgramState &state);

    QString getLinks(const QString &domain);

private:
    ProgramState &m_state;
    QString m_urlPrefix;
    QString m_answerPattern;
};
