#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

// The thirteen text cells of one table row, kept as UTF-8 in one block of memory: a count
// of its holders, the ends of the cells, then their bytes one after the other. A block
// is never changed once made (a changed cell gets the row a new block), so a reader may
// hold on to a cell's bytes past a change of the row (see Held) without copying them. A cell holds a text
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

    PackedCells(PackedCells &&other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
        , m_present(other.m_present)
    { }
    PackedCells &operator=(PackedCells &&other) noexcept
    {
        if (this != &other) {
            release(std::exchange(m_block, std::exchange(other.m_block, nullptr)));
            m_present = other.m_present;
        }
        return *this;
    }
    PackedCells(const PackedCells &) = delete;
    PackedCells &operator=(const PackedCells &) = delete;
    ~PackedCells() { release(m_block); }

    // A cell's bytes kept as they are while the handle lives, however the row changes
    // meanwhile or even if it goes: the row's block stays until its last holder lets go.
    // Any thread may let go; taking one is a read of the row (the model guards it).
    class Held
    {
    public:
        Held() = default;
        Held(Held &&other) noexcept
            : m_block(std::exchange(other.m_block, nullptr))
            , m_bytes(std::exchange(other.m_bytes, {}))
        { }
        Held &operator=(Held &&other) noexcept
        {
            if (this != &other) {
                release(std::exchange(m_block, std::exchange(other.m_block, nullptr)));
                m_bytes = std::exchange(other.m_bytes, {});
            }
            return *this;
        }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        ~Held() { release(m_block); }

        QByteArrayView bytes() const { return m_bytes; }
        // One more handle on the same bytes; taking it is no read of the row, so any
        // thread that holds this one may take it.
        Held share() const;

    private:
        friend class PackedCells;
        char *m_block = nullptr;
        QByteArrayView m_bytes;
    };
    Held hold(int cell) const;
    // The bytes of all cells (allBytes), kept in the same way: what a row held at one
    // moment, however long a reader takes over it.
    Held holdAll() const;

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
            std::memcpy(all.data(), m_block + EndsAt, sizeof(End) * Count);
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
    using Holders = std::atomic<std::uint32_t>;
    static constexpr size_t EndsAt = sizeof(Holders);
    static constexpr size_t HeadBytes = EndsAt + sizeof(End) * Count;

    // A block for that many bytes of cells, with one holder.
    static char *newBlock(size_t cellBytes);
    static void release(char *block) noexcept;
    // One more holder of block, for its bytes given (none for no bytes).
    static Held heldOf(char *block, QByteArrayView bytes);
    static void setEnd(char *block, int cell, End value)
    {
        std::memcpy(block + EndsAt + sizeof(End) * size_t(cell), &value, sizeof(End));
    }
    End end(int cell) const
    {
        End value;
        std::memcpy(&value, m_block + EndsAt + sizeof(End) * size_t(cell), sizeof(End));
        return value;
    }
    End begin(int cell) const { return cell == 0 ? 0 : end(cell - 1); }
    const char *data() const { return m_block + HeadBytes; }
    void replace(int cell, QByteArrayView utf8);

    char *m_block = nullptr; // null while every cell is empty or without value
    std::uint16_t m_present = 0; // bit k: cell k holds a value
};
