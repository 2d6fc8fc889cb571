#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

// The thirteen text cells of one table row, kept as UTF-8 in one block of memory: the
// ends of the cells first, then their bytes one after the other. A cell holds a text
// (perhaps empty) or no value. A row read from a data file takes little more room than
// its line in the file, and a text is built only when somebody reads the cell.
//
// Not thread-safe by itself: the table model guards it.
class PackedCells
{
public:
    static constexpr int Count = 13;
    using Fields = std::array<QByteArrayView, Count>;

    PackedCells() = default; // every cell without value
    // Every cell holds the field of the same index (valid UTF-8).
    explicit PackedCells(const Fields &fields);

    PackedCells(PackedCells &&) noexcept = default;
    PackedCells &operator=(PackedCells &&) noexcept = default;

    bool hasValue(int cell) const { return (m_present >> cell) & 1u; }
    // The cell's UTF-8 bytes; empty for a cell without value.
    QByteArrayView bytes(int cell) const;
    // The bytes of all cells one after the other, without separators.
    QByteArrayView allBytes() const
    {
        return m_block ? QByteArrayView(data(), qsizetype(end(Count - 1))) : QByteArrayView();
    }
    // Where each cell's bytes end in allBytes (a cell without value has none): one read
    // for all thirteen, for code that goes through every cell of many rows.
    std::array<std::uint32_t, Count> ends() const
    {
        std::array<End, Count> all {};
        if (m_block)
            std::memcpy(all.data(), m_block.get(), HeadBytes);
        return all;
    }
    // The cell's text; a null text for a cell without value, an empty one for an empty text.
    QString text(int cell) const;
    // UTF-8 bytes as text, every character kept. QString::fromUtf8 takes a U+FEFF at the
    // start for a byte-order mark and drops it; a cell's text begins with whatever it
    // holds (a file's own mark is dealt with where the file is read).
    static QString decode(QByteArrayView utf8);

    void setText(int cell, const QString &text);
    void setBytes(int cell, QByteArrayView utf8);
    void setNoValue(int cell);

private:
    using End = std::uint32_t;
    static constexpr size_t HeadBytes = sizeof(End) * Count;

    End end(int cell) const
    {
        End value;
        std::memcpy(&value, m_block.get() + sizeof(End) * size_t(cell), sizeof(End));
        return value;
    }
    End begin(int cell) const { return cell == 0 ? 0 : end(cell - 1); }
    const char *data() const { return m_block.get() + HeadBytes; }
    void replace(int cell, QByteArrayView utf8);

    std::unique_ptr<char[]> m_block; // null while every cell is empty or without value
    std::uint16_t m_present = 0; // bit k: cell k holds a value
};
