// Turns the console bytes of a run into an 80 x 25 grid of cells, as an ANSI
// console would show them, so a test can say "row 3, column 20 reads Games,
// reversed". Cursor positions, ESC [2J, SGR sequences, CR, LF and Shift-JIS
// double-byte characters (two cells) are understood; other sequences are
// skipped. Rows and columns are 1-based; column 0 is the first column.
#pragma once

#include <string>

struct ScreenCell {
    unsigned char byte = ' ';
    std::string attr;   // the SGR parameters in force since the last reset, e.g. "7;47"
};

struct ScreenGrid {
    ScreenCell cells[26][81];   // [row][column], 1-based
    int row = 1;
    int column = 1;
    std::string attr;

    // The bytes of count cells from row, column.
    std::string text(int row, int column, int count) const;
    // The attribute of one cell.
    std::string attr_at(int row, int column) const;
    // The whole row as bytes, trailing blanks removed.
    std::string line(int row) const;
};

ScreenGrid render_screen(const std::string &bytes);
// Feeds more bytes to a grid already drawn.
void render_more(ScreenGrid &grid, const std::string &bytes);
