#include "AlexaLinksFetcher.h"

#include "PageFetcher.h"
#include "ProgramState.h"
#include "RegexUtil.h"
#include "ResultTexts.h"
#include "ServiceEndpoints.h"

AlexaLinksFetcher::AlexaLinksFetcher(ProgramState &state)
    : m_state(state)
    , m_urlPrefix(ServiceEndpoints::current().alexaBase + QStringLiteral("/data?cli=10&dat=s&url=http://"))
    , m_answerPattern(QStringLiteral(R"re(<LINKSIN NUM="([0-9]+){1,}"/>)re"))
{ }

QString AlexaLinksFetcher::getLinks(const QString &domain)
{
    // Same request as the Alexa rank, sent on its own. "Error!" never matches the pattern.
    const QString body
        = PageFetcher::fetchWithDrawnProxy(m_urlPrefix + domain, m_state.useProxyAlexaBl.load(), m_state.proxies);
    return RegexUtil::firstMatchGroup(m_answerPattern, body, 1).value_or(QString(ResultText::NotFound));
}
