/*
 * Fetches the Alexa Rank of one domain: sends one request to the Alexa data service, through a
 * drawn proxy when the rank's proxy switch is on, and reads the rank from the answer.
 */
#include "AlexaRankFetcher.h"

#include "PageFetcher.h"
#include "ProgramState.h"
#include "RegexUtil.h"
#include "ResultTexts.h"
#include "ServiceEndpoints.h"

AlexaRankFetcher::AlexaRankFetcher(ProgramState &state)
    : m_state(state)
    , m_urlPrefix(ServiceEndpoints::current().alexaBase + QStringLiteral("/data?cli=10&dat=s&url=http://"))
    , m_answerPattern(QStringLiteral(R"re(<POPULARITY URL="(.*?)" TEXT="([0-9]+){1,}"/>)re"))
{ }

QString AlexaRankFetcher::getRank(const QString &domain)
{
    // A failed request comes back as "Error!", which the pattern never matches.
    const QString body
        = PageFetcher::fetchWithDrawnProxy(m_urlPrefix + domain, m_state.useProxyAlexaRank.load(), m_state.proxies);
    // Group 1 is the URL attribute and group 2 the TEXT number, which is the rank.
    return RegexUtil::firstMatchGroup(m_answerPattern, body, 2).value_or(QString(ResultText::NotFound));
}
