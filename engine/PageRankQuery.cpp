#include "PageRankQuery.h"

#include "PageFetcher.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ServiceEndpoints.h"
#include "TextFields.h"

namespace {
constexpr qint64 TwoTo32 = 4294967296LL;
}

PageRankQuery::PageRankQuery(ProgramState &state)
    : m_state(state)
    , m_queryPrefix(
          ServiceEndpoints::current().pageRankBase + QStringLiteral("/tbr?client=navclient-auto&features=Rank&ch="))
{ }

// Folds in each UTF-16 code unit: multiply by magic, reduce a product at or above 2^32 modulo
// 2^32, lift one below -2^31 by 2^32, then add the unit; check 5381 and magic 33 on "a" give
// 5381*33+97 = 177670.
qint64 PageRankQuery::strToNum(const QString &text, qint64 check, qint64 magic)
{
    for (const QChar c : text) {
        check *= magic;
        if (check >= TwoTo32)
            check -= TwoTo32 * (check / TwoTo32);
        if (check < -2147483648LL)
            check += TwoTo32;
        check += c.unicode();
    }
    return check; // the last addition stays unreduced
}

qint64 PageRankQuery::hashUrl(const QString &text)
{
    qint64 c1 = strToNum(text, 0x1505, 0x21);
    const qint64 c2 = strToNum(text, 0, 0x1003F);

    c1 >>= 2;
    c1 = ((c1 >> 4) & 0x3FFFFC0) | (c1 & 0x3F);
    c1 = ((c1 >> 4) & 0x3FFC00) | (c1 & 0x3FF);
    c1 = ((c1 >> 4) & 0x3C000) | (c1 & 0x3FFF);

    const qint64 t1 = ((((c1 & 0x3C0) << 4) | (c1 & 0x3C)) << 2) | (c2 & 0xF0F);
    const qint64 t2 = ((((c1 & 0xFFFFC000LL) << 4) | (c1 & 0x3C00)) << 10) | (c2 & 0xF0F0000);
    return t1 | t2;
}

QString PageRankQuery::checkHash(qint64 hash)
{
    const QString digits = QString::number(hash);
    qint64 sum = 0;
    qint64 k = 0;
    // Walks the digits from the right, doubling every second one and summing its two digits; hash
    // 12 gives 2 + 2 = 4, then check digit 10 - 4 = 6 and text "7612".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        qint64 d = digits.at(i).digitValue();
        if (k % 2 == 1) {
            d *= 2;
            d = d / 10 + d % 10;
        }
        sum += d;
        ++k;
    }
    qint64 r = sum % 10;
    if (r != 0) {
        r = 10 - r;
        // With an odd digit count the complement is made even by adding 9 when odd, then halved:
        // hash 5 gives 5, 14, 7 and text "775".
        if (k % 2 == 1) {
            if (r % 2 == 1)
                r += 9;
            r >>= 1;
        }
    }
    return u'7' + QString::number(r) + digits;
}

QString PageRankQuery::getPageRank(const QString &domain)
{
    const QString queried = m_addWww ? QStringLiteral("www.") + domain : domain;
    const QString url
        = m_queryPrefix + checkHash(hashUrl(queried)) + QStringLiteral("&features=Rank&q=info:") + queried;

    QString body = PageFetcher::fetchWithDrawnProxy(url, m_state.useProxyGooglePr.load(), m_state.proxies);
    // A failed request becomes a body whose third field is "-", so it reads like an answer without
    // a rank.
    if (body == ResultText::Error)
        body = QStringLiteral("::-");
    const QStringList fields = TextFields::split(body, u':');
    return fields.size() >= 3 ? fields.at(2) : QString(ResultText::NotFound);
}
