#pragma once

#include <QString>

// What a filter run keeps: name patterns or a character class, top-level domains,
// optional keywords (one per line), and whether rows that do not match are unmarked
// (select mode) or removed (remove mode). The Filter List dialog fills it; the filter
// worker applies it.
struct FilterCriteria
{
    bool typeLLL = false;
    bool typeLLLL = false;
    bool typeLLLLL = false;
    bool typeL_L = false;
    bool typeL_L_L = false;
    bool typeNNN = false;
    bool typeNNNN = false;
    bool typeNNNNN = false;
    bool typeLL_L = false;
    bool typeL_LL = false;
    bool lettersOnly = false;
    bool numbersOnly = false;
    bool tldCom = false;
    bool tldNet = false;
    bool tldOrg = false;
    bool tldBiz = false;
    bool tldUs = false;
    bool tldInfo = false;
    bool tldCc = false;
    bool tldMobi = false;
    bool selectMode = true;
    bool removeMode = false;
    QString keywords;
    bool cancelled = true;

    bool anyTld() const { return tldCom || tldNet || tldOrg || tldBiz || tldUs || tldInfo || tldCc || tldMobi; }
};
