/*
 * Builds the link-search URL once from the current service base, fetches the page through a drawn
 * proxy when the Google BL switch is on, and reads the linking count out of it.
 */
#include "GoogleLinksFetcher.h"

#include "PageFetcher.h"
#include "ProgramState.h"
#include "RegexUtil.h"
#include "ResultTexts.h"
#include "ServiceEndpoints.h"

GoogleLinksFetcher::GoogleLinksFetcher(ProgramState &state)
    : m_state(state)
    , m_urlPrefix(
          ServiceEndpoints::current().googleBase + QStringLiteral("/search?hl=en&source=hp&fkt=&fsdt=&q=link%3A"))
    , m_answerPattern(QStringLiteral(" of about <b>([0-9,]+){1,}</b> linking to"))
{ }

QString GoogleLinksFetcher::getLinks(const QString &domain)
{
    const QString body
        = PageFetcher::fetchWithDrawnProxy(m_urlPrefix + domain, m_state.useProxyGoogleBl.load(), m_state.proxies);
    // Unlike the other figures, a failed search is told apart from a page without the count.
    if (body == ResultText::Error)
        return QString(ResultText::NotAsked);
    // Group 1 takes the digits with their commas, so " of about <b>1,234</b> linking to" gives
    // "1,234".
    return RegexUtil::firstMatchGroup(m_answerPattern, body, 1).value_or(QString(ResultText::NotFound));
}
