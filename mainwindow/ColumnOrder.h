#pragma once

#include "DomainTableModel.h"

#include <QLocale>

#include <vector>

// The order of one text column's cells, as the results table sorts them: cells without
// value first, then the texts by the locale's collation, texts that collate equal sharing
// a place. The collation is the one QCollator sets up for the locale with its default
// settings, the same for every text, short or long: in the C locale UTF-16 code units
// compared one by one; in any other locale ICU's collation (tertiary strength,
// normalization on, punctuation counted, digits one by one). Where QCollator::compare
// departs from its own collator, this follows the collator: QCollator puts the empty
// text before any other, while ICU holds a text of only ignorable characters (U+00AD,
// U+0001, ...) equal to the empty one, so here the two share a place (and a view keeps
// their rows in the order they had).
//
// Pure computation over a snapshot of the column: no model, no Qt object. Equal texts
// are found first, by their bytes, wherever they stand: each distinct text is keyed and
// sorted once, however many rows hold it. Short texts get collation keys, made on
// several threads; a text too long for a key (a cell can hold a whole huge line of a
// data file) is compared straight from its UTF-8 bytes, which stops at the first
// difference and never decodes the text as a whole.
class ColumnOrder
{
public:
    using Cells = DomainTableModel::ColumnCells;

    explicit ColumnOrder(const QLocale &locale);

    // For every cell its place: 0 without value, then the texts in collation order from
    // 1 up, equal texts equal places. Returns the highest place.
    int places(const Cells &cells, std::vector<int> &place) const;

    // A text of more UTF-8 bytes than this gets no collation key.
    static constexpr qsizetype kLongestKeyedText = 4096;

private:
    std::vector<int> textPlaces(const std::vector<QByteArrayView> &texts) const;

    QLocale m_locale;
};
