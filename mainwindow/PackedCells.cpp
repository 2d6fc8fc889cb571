/*
 * Builds and edits a row's packed block. Every edit goes through replace, which copies the other
 * cells into a new block and swaps it in, so a block's bytes are never written after it is filled.
 * The first bytes of a block hold an atomic holder count. newBlock starts it at one, for the row.
 * heldOf adds one for each handle, and release drops one, freeing the block at zero. Cell k's
 * bytes run from the end of cell k−1 (zero for cell 0) to its own stored end. For example, fields
 * "ab", "" and "xyz" get ends 2, 2 and 5.
 */
#include "PackedCells.h"

#include <QStringDecoder>

#include <cstring>
#include <new>
#include <utility>

PackedCells::PackedCells(const Fields &fields)
    : m_present((1u << Count) - 1)
{
    size_t total = 0;
    for (const QByteArrayView &field : fields)
        total += size_t(field.size());
    m_block = newBlock(total);
    char *out = m_block + HeadBytes;
    End at = 0;
    for (int cell = 0; cell < Count; ++cell) {
        const QByteArrayView field = fields[size_t(cell)];
        // An empty field may have a null data pointer, so it is not copied. Its end equals the
        // previous one.
        if (!field.isEmpty())
            std::memcpy(out + at, field.data(), size_t(field.size()));
        at += End(field.size());
        setEnd(m_block, cell, at);
    }
}

char *PackedCells::newBlock(size_t cellBytes)
{
    char *block = new char[HeadBytes + cellBytes];
    // Constructs the atomic count in the raw bytes; release destroys it explicitly before freeing
    // the array.
    new (block) Holders(1);
    return block;
}

void PackedCells::release(char *block) noexcept
{
    if (!block)
        return;
    auto *holders = std::launder(reinterpret_cast<Holders *>(block));
    // The last holder frees the block; what the others wrote before letting go is seen.
    if (holders->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        holders->~Holders();
        delete[] block;
    }
}

PackedCells::Held PackedCells::heldOf(char *block, QByteArrayView bytes)
{
    Held held;
    // A cell without bytes needs no block, so the returned handle holds nothing and adds no count.
    if (!block || bytes.isEmpty())
        return held;
    // Whoever calls holds the block already (a row, or another handle), so it cannot go
    // meanwhile and the count needs no ordering of its own.
    std::launder(reinterpret_cast<Holders *>(block))->fetch_add(1, std::memory_order_relaxed);
    held.m_block = block;
    held.m_bytes = bytes;
    return held;
}

PackedCells::Held PackedCells::hold(int cell) const
{
    return heldOf(m_block, bytes(cell));
}

PackedCells::Held PackedCells::holdAll() const
{
    return heldOf(m_block, allBytes());
}

PackedCells::Held PackedCells::Held::share() const
{
    return heldOf(m_block, m_bytes);
}

QByteArrayView PackedCells::bytes(int cell) const
{
    if (!m_block || !hasValue(cell))
        return {};
    const End from = begin(cell);
    return QByteArrayView(data() + from, qsizetype(end(cell) - from));
}

QString PackedCells::text(int cell) const
{
    if (!hasValue(cell))
        return {};
    const QByteArrayView utf8 = bytes(cell);
    // QLatin1String("") gives an empty but non-null QString, which callers tell apart from the
    // null text of a cell without value.
    if (utf8.isEmpty())
        return QLatin1String(""); // a value, even when empty
    return decode(utf8);
}

QString PackedCells::decode(QByteArrayView utf8)
{
    // Only a leading EF BB BF needs the decoder: ConvertInitialBom keeps that U+FEFF as a
    // character instead of dropping it.
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(utf8);
}

void PackedCells::setText(int cell, const QString &text)
{
    if (text.isNull()) {
        setNoValue(cell);
        return;
    }
    setBytes(cell, text.toUtf8());
}

void PackedCells::setBytes(int cell, QByteArrayView utf8)
{
    replace(cell, utf8);
    m_present |= std::uint16_t(1u << cell);
}

void PackedCells::setNoValue(int cell)
{
    replace(cell, {});
    m_present &= std::uint16_t(~(1u << cell));
}

// A new block with the cell's bytes swapped; the other cells keep theirs.
void PackedCells::replace(int cell, QByteArrayView utf8)
{
    // With no block every cell is already empty, so clearing a cell or writing an empty one
    // changes nothing.
    if (!m_block && utf8.isEmpty())
        return;
    const QByteArrayView old = bytes(cell);
    // The last cell's end is the length of all cell bytes together.
    const End total = m_block ? end(Count - 1) : 0;
    const size_t newTotal = size_t(total) - size_t(old.size()) + size_t(utf8.size());
    // The guard owns the new block until it is swapped in.
    std::unique_ptr<char, void (*)(char *)> block(newBlock(newTotal), [](char *b) { release(b); });
    char *out = block.get() + HeadBytes;
    End at = 0;
    for (int k = 0; k < Count; ++k) {
        const QByteArrayView piece
            = k == cell ? utf8 : (m_block ? QByteArrayView(data() + begin(k), end(k) - begin(k)) : QByteArrayView());
        if (!piece.isEmpty())
            std::memcpy(out + at, piece.data(), size_t(piece.size()));
        at += End(piece.size());
        setEnd(block.get(), k, at);
    }
    // The old block loses only the row's hold. Held handles on it keep it alive until they let go.
    release(std::exchange(m_block, block.release()));
}
