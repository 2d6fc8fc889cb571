#include "ColumnOrder.h"

#include "Guarded.h"

#include <QHashFunctions>

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace {

// Below this many items a piece of work stays on the calling thread alone.
constexpr size_t kItemsPerThread = 50000;
constexpr size_t kMostThreads = 8;
// Items sampled per thread to choose the splitters of a parallel sort.
constexpr size_t kSamplesPerBucket = 64;

size_t threadsFor(size_t items)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(items / kItemsPerThread, 1, std::min(kMostThreads, cores));
}

// Runs work(share, from, to) over [0, items) in about equal shares, one thread each;
// what a share throws comes out here, on the calling thread, after every share has ended.
template<typename Work>
void inShares(size_t items, size_t threads, Work work)
{
    threads = std::max<size_t>(threads, 1);
    const size_t share = (items + threads - 1) / threads;
    Guarded::inParallel(
        threads, [&](size_t t) { work(t, std::min(items, t * share), std::min(items, (t + 1) * share)); });
}

// Sorts items on several threads, equal items in any order: a sample of the items
// chooses a splitter between each two threads' buckets, every item goes to its bucket,
// and each bucket is sorted on a thread of its own; the buckets then follow each other,
// so no merging on fewer threads is left at the end.
template<typename Item, typename Less>
void parallelSort(std::vector<Item> &items, Less less)
{
    const size_t threads = threadsFor(items.size());
    if (threads == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<Item> sample;
    const size_t samples = threads * kSamplesPerBucket;
    for (size_t i = 0; i < samples; ++i)
        sample.push_back(items[i * items.size() / samples]);
    std::sort(sample.begin(), sample.end(), less);
    std::vector<Item> splitters;
    for (size_t t = 1; t < threads; ++t)
        splitters.push_back(sample[t * kSamplesPerBucket]);

    // Items equal to a splitter all go after it, so equal items share a bucket.
    std::vector<std::uint8_t> bucketOf(items.size());
    inShares(items.size(), threads, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            bucketOf[i] = std::uint8_t(
                std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin());
        }
    });
    std::vector<size_t> start(threads + 1, 0);
    for (std::uint8_t bucket : bucketOf)
        ++start[size_t(bucket) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Item> bucketed(items.size());
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < items.size(); ++i)
        bucketed[next[bucketOf[i]]++] = items[i];
    bucketOf = {};
    inShares(threads, threads, [&](size_t, size_t from, size_t to) {
        for (size_t bucket = from; bucket < to; ++bucket) {
            std::sort(
                bucketed.begin() + qsizetype(start[bucket]), bucketed.begin() + qsizetype(start[bucket + 1]), less);
        }
    });
    items.swap(bucketed);
}

using Collator = std::unique_ptr<UCollator, void (*)(UCollator *)>;

// The ICU collator that QCollator sets up for the locale with its default settings;
// none for the C locale, whose texts QCollator compares by their UTF-16 code units.
Collator openCollator(const QLocale &locale)
{
    Collator none(nullptr, ucol_close);
    if (locale.language() == QLocale::C)
        return none;
    const QByteArray name = locale.bcp47Name().replace(u'-', u'_').toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(name.constData(), &status), ucol_close);
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return U_FAILURE(status) ? std::move(none) : std::move(collator);
}

// Ranks of UTF-8 bytes such that texts compare as their UTF-16 code units do: a
// character above U+FFFF (lead bytes F0 to F4, surrogates in UTF-16) comes before
// U+E000 to U+FFFF (lead bytes EE and EF). Two texts that agree up to a byte agree up to
// a character's start, so only the first differing byte needs its rank.
using ByteRanks = std::array<std::uint8_t, 256>;

const ByteRanks &utf16UnitRanks()
{
    static const ByteRanks ranks = [] {
        ByteRanks r {};
        for (size_t b = 0; b < r.size(); ++b)
            r[b] = std::uint8_t(b);
        for (std::uint8_t b = 0xF0; b <= 0xF4; ++b)
            r[b] = std::uint8_t(b - 2);
        r[0xEE] = 0xF3;
        r[0xEF] = 0xF4;
        return r;
    }();
    return ranks;
}

// Byte strings in lexicographic order, the first differing byte ranked by ranks (none:
// by its value).
int compareBytes(QByteArrayView a, QByteArrayView b, const ByteRanks *ranks)
{
    const size_t common = size_t(std::min(a.size(), b.size()));
    if (common > 0) {
        const int byValue = std::memcmp(a.data(), b.data(), common);
        if (byValue != 0) {
            if (!ranks)
                return byValue;
            const auto [x, y] = std::mismatch(a.begin(), a.begin() + qsizetype(common), b.begin());
            return int((*ranks)[std::uint8_t(*x)]) - int((*ranks)[std::uint8_t(*y)]);
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A key's first eight bytes as one number, ranked as compareBytes ranks them and padded
// with zeros: keys whose numbers differ compare as their numbers do, so a sort compares
// whole keys only where the first bytes agree.
std::uint64_t leadOf(QByteArrayView key, const ByteRanks *ranks)
{
    std::uint64_t lead = 0;
    const qsizetype bytes = std::min<qsizetype>(key.size(), 8);
    for (qsizetype i = 0; i < bytes; ++i) {
        const auto byte = std::uint8_t(key[i]);
        lead |= std::uint64_t(ranks ? (*ranks)[byte] : byte) << (56 - 8 * i);
    }
    return lead;
}

struct Keyed
{
    std::uint64_t lead; // leadOf the key
    int text;
};

// The collation key of each text not longer than kLongestKeyedText bytes, made on
// threads of their own, each with a collator of its own; the keys live in the arenas.
// A longer text gets an empty view.
std::vector<QByteArrayView> collationKeys(const std::vector<QByteArrayView> &texts, const QLocale &locale,
    size_t threads, std::vector<std::vector<char>> &arenas)
{
    std::vector<QByteArrayView> keys(texts.size());
    arenas.assign(threads, {});
    inShares(texts.size(), threads, [&](size_t share, size_t from, size_t to) {
        const Collator collator = openCollator(locale);
        if (!collator)
            throw std::runtime_error("no collator for the locale");
        std::vector<char> &arena = arenas[share];
        arena.reserve((to - from) * 32);
        std::vector<std::pair<size_t, size_t>> placed(to - from); // where in the arena, how long
        std::vector<UChar> utf16(ColumnOrder::kLongestKeyedText + 1);
        for (size_t i = from; i < to; ++i) {
            const QByteArrayView text = texts[i];
            if (text.size() > ColumnOrder::kLongestKeyedText)
                continue;
            UErrorCode status = U_ZERO_ERROR;
            int32_t units = 0;
            u_strFromUTF8WithSub(utf16.data(), int32_t(utf16.size()), &units, text.data(), int32_t(text.size()), 0xFFFD,
                nullptr, &status);
            if (U_FAILURE(status))
                throw std::runtime_error("a text could not be decoded for its collation key");
            const size_t at = arena.size();
            size_t room = size_t(units) * 4 + 32;
            for (;;) {
                arena.resize(at + room);
                const auto needed = size_t(ucol_getSortKey(collator.get(), utf16.data(), units,
                    reinterpret_cast<std::uint8_t *>(arena.data() + at), int32_t(room)));
                if (needed == 0)
                    throw std::runtime_error("no collation key for a text");
                if (needed <= room) {
                    arena.resize(at + needed);
                    placed[i - from] = {at, needed};
                    break;
                }
                room = needed;
            }
        }
        for (size_t i = from; i < to; ++i) {
            if (texts[i].size() <= ColumnOrder::kLongestKeyedText)
                keys[i] = QByteArrayView(arena.data() + placed[i - from].first, qsizetype(placed[i - from].second));
        }
    });
    return keys;
}

// A hash of a text's bytes for the tables below, seeded anew in each process, so that
// texts that happen to collide in one run do not in the next. Short texts, most of a column, are hashed
// here word by word: a library call and its set-up per text would cost more than the
// hashing. Longer ones go to the library's hash, made for long runs of bytes.
std::uint64_t textHash(QByteArrayView text, std::uint64_t seed)
{
    constexpr qsizetype kLongText = 256;
    if (text.size() >= kLongText)
        return qHash(text, size_t(seed));
    const auto step = [](std::uint64_t hash, std::uint64_t word) {
        hash = (hash ^ word) * 0xD6E8FEB86659FD93ULL;
        return hash ^ (hash >> 32);
    };
    std::uint64_t hash = seed ^ (std::uint64_t(text.size()) * 0x9E3779B97F4A7C15ULL);
    const char *at = text.data();
    size_t left = size_t(text.size());
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        hash = step(hash, word);
    }
    if (left > 0) {
        std::uint64_t last = 0;
        std::memcpy(&last, at, left);
        hash = step(hash, last);
    }
    // A final mix, so that every bit of the text reaches every bit of the hash.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
}

// Every distinct text of the column once: each row's text by its index among them, -1
// for a cell without value. Equal bytes are one text wherever and however often they
// stand, so a text costs one key and one place in the sort, and copies of a long text
// never meet the collator or the sort's comparisons. The rows are hashed on several
// threads and sorted into shares by their hash values; each thread then gathers the
// texts of one share into a table of its own, and the shares' texts follow each other.
std::vector<int> distinctTexts(const ColumnOrder::Cells &cells, std::vector<QByteArrayView> &texts)
{
    const size_t rows = cells.size();
    const size_t threads = threadsFor(rows);
    const size_t shares = threads;
    const auto shareOf = [shares](std::uint64_t hash) { return size_t(((hash >> 32) * shares) >> 32); };
    const std::uint64_t seed = QHashSeed::globalSeed();

    // Each thread's rows: their hashes, and how many fall into each share.
    std::vector<std::uint64_t> hashes(rows);
    std::vector<std::vector<size_t>> counted(threads, std::vector<size_t>(shares, 0));
    inShares(rows, threads, [&](size_t thread, size_t from, size_t to) {
        for (size_t row = from; row < to; ++row) {
            if (!cells.present[row])
                continue;
            hashes[row] = textHash(cells.at(row), seed);
            ++counted[thread][shareOf(hashes[row])];
        }
    });
    // The rows by share, in row order within each; a thread's rows of one share are
    // neighbours there.
    std::vector<size_t> shareStart(shares + 1, 0);
    std::vector<std::vector<size_t>> next(threads, std::vector<size_t>(shares, 0));
    for (size_t share = 0, at = 0; share < shares; ++share) {
        shareStart[share] = at;
        for (size_t thread = 0; thread < threads; ++thread) {
            next[thread][share] = at;
            at += counted[thread][share];
        }
        shareStart[share + 1] = at;
    }
    std::vector<int> byShare(shareStart[shares]);
    inShares(rows, threads, [&](size_t thread, size_t from, size_t to) {
        std::vector<size_t> at = next[thread];
        for (size_t row = from; row < to; ++row) {
            if (cells.present[row])
                byShare[at[shareOf(hashes[row])]++] = int(row);
        }
    });

    // One table per share, open addressing: a slot holds a part of the hash and the
    // text's index among the share's texts.
    struct Slot
    {
        std::uint32_t tag = 0;
        int text = -1; // -1: empty
    };
    std::vector<int> local(byShare.size()); // by place in byShare, the text's index in its share
    std::vector<std::vector<QByteArrayView>> shareTexts(shares);
    inShares(shares, shares, [&](size_t, size_t from, size_t to) {
        for (size_t share = from; share < to; ++share) {
            const size_t members = shareStart[share + 1] - shareStart[share];
            const size_t mask = std::bit_ceil(std::max<size_t>(16, members * 2)) - 1;
            std::vector<Slot> table(mask + 1);
            std::vector<QByteArrayView> &own = shareTexts[share];
            for (size_t i = shareStart[share]; i < shareStart[share + 1]; ++i) {
                const size_t row = size_t(byShare[i]);
                const std::uint64_t hash = hashes[row];
                const auto tag = std::uint32_t(hash ^ (hash >> 32));
                const QByteArrayView text = cells.at(row);
                for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
                    Slot &slot = table[at];
                    if (slot.text < 0) {
                        slot = {tag, int(own.size())};
                        own.push_back(text);
                    } else if (slot.tag != tag || own[size_t(slot.text)] != text) {
                        continue;
                    }
                    local[i] = slot.text;
                    break;
                }
            }
        }
    });

    std::vector<size_t> firstText(shares, 0);
    texts.clear();
    for (size_t share = 0; share < shares; ++share) {
        firstText[share] = texts.size();
        texts.insert(texts.end(), shareTexts[share].begin(), shareTexts[share].end());
    }
    shareTexts = {};
    // Back in row order: each thread walks its rows as it sorted them into the shares.
    std::vector<int> textOf(rows, -1);
    inShares(rows, threads, [&](size_t thread, size_t from, size_t to) {
        std::vector<size_t> at = next[thread];
        for (size_t row = from; row < to; ++row) {
            if (cells.present[row]) {
                const size_t share = shareOf(hashes[row]);
                textOf[row] = int(firstText[share]) + local[at[share]++];
            }
        }
    });
    return textOf;
}

} // namespace

ColumnOrder::ColumnOrder(const QLocale &locale)
    : m_locale(locale)
{ }

int ColumnOrder::places(const Cells &cells, std::vector<int> &place) const
{
    std::vector<QByteArrayView> texts;
    const std::vector<int> textOf = distinctTexts(cells, texts);
    const std::vector<int> placed = textPlaces(texts);
    place.assign(cells.size(), 0);
    for (size_t row = 0; row < cells.size(); ++row) {
        if (textOf[row] >= 0)
            place[row] = placed[size_t(textOf[row])];
    }
    return placed.empty() ? 0 : *std::max_element(placed.begin(), placed.end());
}

// For each text its place in collation order, equal texts equal places, from 1 up. In the
// C locale the UTF-8 bytes are their own keys. Elsewhere the long texts, which have no
// key, are sorted apart by the collator and merged in: a key compares as the collator
// does, so both make one order.
std::vector<int> ColumnOrder::textPlaces(const std::vector<QByteArrayView> &texts) const
{
    const size_t threads = threadsFor(texts.size());
    const Collator collator = openCollator(m_locale);
    const ByteRanks *ranks = collator ? nullptr : &utf16UnitRanks();
    std::vector<std::vector<char>> arenas;
    const std::vector<QByteArrayView> keys = collator ? collationKeys(texts, m_locale, threads, arenas) : texts;
    const auto isLong = [&](int i) { return collator && texts[size_t(i)].size() > kLongestKeyedText; };
    const auto keyLess = [&](int a, int b) { return compareBytes(keys[size_t(a)], keys[size_t(b)], ranks) < 0; };

    // The keyed texts sorted by their leads, and by their whole keys where those agree;
    // the items carry their leads, so most comparisons read no key.
    std::vector<Keyed> keyed(texts.size());
    std::vector<int> unkeyed;
    inShares(texts.size(), threads, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            keyed[i] = {isLong(int(i)) ? 0 : leadOf(keys[i], ranks), int(i)};
    });
    for (size_t i = 0; i < texts.size(); ++i) {
        if (isLong(int(i)))
            unkeyed.push_back(int(i));
    }
    if (!unkeyed.empty())
        std::erase_if(keyed, [&](const Keyed &item) { return isLong(item.text); });
    const auto keyedLess
        = [&](const Keyed &a, const Keyed &b) { return a.lead != b.lead ? a.lead < b.lead : keyLess(a.text, b.text); };
    parallelSort(keyed, keyedLess);
    std::vector<int> order(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].text;

    // Compares straight from the UTF-8 bytes, with the collator of this thread.
    const auto less = [&](int a, int b) {
        if (!isLong(a) && !isLong(b))
            return keyLess(a, b);
        const QByteArrayView x = texts[size_t(a)];
        const QByteArrayView y = texts[size_t(b)];
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result
            = ucol_strcollUTF8(collator.get(), x.data(), int32_t(x.size()), y.data(), int32_t(y.size()), &status);
        if (U_FAILURE(status))
            throw std::runtime_error("two texts could not be compared");
        return result == UCOL_LESS;
    };
    if (!unkeyed.empty()) {
        std::stable_sort(unkeyed.begin(), unkeyed.end(), less);
        std::vector<int> merged;
        merged.reserve(texts.size());
        std::merge(order.begin(), order.end(), unkeyed.begin(), unkeyed.end(), std::back_inserter(merged), less);
        order.swap(merged);
    }

    // Where the order rises to a greater text, found on several threads (the collator
    // that compares long texts serves one thread only).
    std::vector<char> rises(order.size(), 0);
    inShares(order.size(), unkeyed.empty() ? threads : 1, [&](size_t, size_t from, size_t to) {
        for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
            rises[i] = unkeyed.empty() ? keyedLess(keyed[i - 1], keyed[i]) : less(order[i - 1], order[i]);
    });
    std::vector<int> places(texts.size());
    int place = 1;
    for (size_t i = 0; i < order.size(); ++i) {
        place += rises[i];
        places[size_t(order[i])] = place;
    }
    return places;
}
