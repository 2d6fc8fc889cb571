#pragma once

#include "DomainTableModel.h"

#include <QLocale>

#include <vector>

// The order of one text column's cells, as the results table sorts them: cells without
// value first, then the texts by the locale's collation, equal texts sharing a place. It
// is the order of QCollator::compare for the locale with its default settings, the same
// for every text, short or long: in the C locale UTF-16 code units compared one by one;
// in any other locale ICU's collation (tertiary strength, normalization on, punctuation
// counted, digits one by one).
//
// Pure computation over a snapshot of the column: no model, no Qt object. Short texts
// get collation keys, made on several threads; a text too long for a key (a cell can
// hold a whole huge line of a data file) is compared straight from its UTF-8 bytes,
// which stops at the first difference and never decodes the text as a whole.
class ColumnOrder
{
public:
    using Cells = DomainTableModel::ColumnCells;

    explicit ColumnOrder(const QLocale &locale);

    // For every cell its place: 0 without value, then the texts in collation order from
    // 1 up, equal texts equal places. Returns the highest place.
    int places(const Cells &cells, std::vector<int> &place) const;

    // From this many UTF-8 bytes on, a text gets no collation key.
    static constexpr qsizetype kLongestKeyedText = 4096;

private:
    std::vector<int> textPlaces(const std::vector<QByteArrayView> &texts) const;

    QLocale m_locale;
};
