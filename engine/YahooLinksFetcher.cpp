#include "YahooLinksFetcher.h"

#include "PageFetcher.h"
#include "ProgramState.h"
#include "RegexUtil.h"
#include "ResultTexts.h"
#include "ServiceEndpoints.h"

YahooLinksFetcher::YahooLinksFetcher(ProgramState &state)
    : m_state(state)
    , m_answerPattern(QStringLiteral(R"re(Inlinks \(([0-9,]+){1,}\))re"))
    , m_urlPrefix(ServiceEndpoints::current().yahooBase + QStringLiteral("/search?p="))
{ }

QString YahooLinksFetcher::getLinks(const QString &domain)
{
    // The domain goes in as the cell holds it, so a "www." cell gets a second "www.".
    const QString queried = m_addWww ? QStringLiteral("www.") + domain : domain;
    const QString body
        = PageFetcher::fetchWithDrawnProxy(m_urlPrefix + queried, m_state.useProxyYahooBl.load(), m_state.proxies);
    return RegexUtil::firstMatchGroup(m_answerPattern, body, 1).value_or(QString(ResultText::NotFound));
}
