// The mascot's body as a small grid of cells, made by QuillScene::sprite from the slice outline.
// A cell holds one of the values below; readers choose the colours.
//
// Cell (x, y) covers the outline square (2x, 2y) ... (2x + 2, 2y + 2). Columns run -c ... c - 1,
// symmetric about the line between columns -1 and 0; rows run -d ... -1, so the sprite stands on
// row 0 of its origin. Cells are stored row by row from the top row, left to right.
//
// Plain value, copied on assignment; any thread, one at a time per object.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modernui {

struct QuillSprite {
    // A closed range of integers, lowerBound ... upperBound; empty when upper is below lower.
    struct Range {
        int lowerBound = 0;
        int upperBound = -1;

        int count() const { return upperBound < lowerBound ? 0 : upperBound - lowerBound + 1; }
        bool contains(int value) const { return value >= lowerBound && value <= upperBound; }
        bool operator==(const Range&) const = default;
    };

    enum Cell : std::uint8_t {
        empty = 0,
        outline = 1, // the outermost ring
        crust = 2,   // the ring just inside it
        face = 3,    // the inner surface outside the middle
        middle = 4,  // the inner surface inside the shrunken outline
    };

    Range columns;
    Range rows;
    int crown = 0; // the top row of the centre columns -1 and 0: where a topping sits
    std::vector<std::uint8_t> cells;

    // Outside the ranges a cell reads 0.
    std::uint8_t operator()(int x, int y) const
    {
        const auto at = index(x, y);
        return at < cells.size() ? cells[at] : std::uint8_t{0};
    }
    // Outside the ranges a write lands in a scratch byte and changes nothing (asserts in debug).
    std::uint8_t& operator()(int x, int y)
    {
        const auto at = index(x, y);
        assert(at < cells.size() && "QuillSprite cell outside its ranges");
        if (at < cells.size())
            return cells[at];
        static thread_local std::uint8_t discarded = 0;
        discarded = 0;
        return discarded;
    }

    bool operator==(const QuillSprite&) const = default;

private:
    // cells.size() or more for a cell outside the ranges.
    std::size_t index(int x, int y) const
    {
        if (!columns.contains(x) || !rows.contains(y))
            return cells.size();
        return static_cast<std::size_t>(y - rows.lowerBound) * static_cast<std::size_t>(columns.count())
               + static_cast<std::size_t>(x - columns.lowerBound);
    }
};

} // namespace modernui
