// The machine's 80 x 25 text screen as cells: each cell's character and
// attribute, the cursor's place, and what the console's control bytes, erase
// and attribute sequences do to them. Writes nothing: the console renderer
// paints from these cells.
#include "platform/host.h"

#include <cstring>

// Reverse video on white with no foreground colour of its own: the host
// terminal would show it white on its own default foreground, so the
// renderer sends it as white on black reversed (black on white, as the
// machine shows it).
int attr_needs_mending(uint16_t attr)
{
    unsigned white = (1u + 7u) << ATTR_BG_SHIFT;
    return (attr & ATTR_REVERSE) && (attr & ATTR_BG_MASK) == white && (attr & ATTR_FG_MASK) == 0;
}

// A blank in the attribute that an erase leaves: the background colour the
// terminal has (black for a mended attribute) only, as a terminal's erase
// fills with it.
static Cell erased_cell(const CellScreen *c)
{
    Cell blank = {};
    unsigned black = 1u << ATTR_BG_SHIFT;
    blank.attr = static_cast<uint16_t>(attr_needs_mending(c->attr) ? black : c->attr & ATTR_BG_MASK);
    return blank;
}

// A cell about to be overwritten: the other half of a double-byte character
// it belongs to becomes a blank, as on a terminal.
static void break_pair(CellScreen *c, int row, int column)
{
    Cell *line = c->cells[row];
    if (line[column].kind == CELL_PAIR && column + 1 < SCREEN_COLUMNS && line[column + 1].kind == CELL_RIGHT) {
        line[column + 1].kind = CELL_SINGLE;
        line[column + 1].bytes[0] = 0;
    } else if (line[column].kind == CELL_RIGHT && column > 0 && line[column - 1].kind == CELL_PAIR) {
        line[column - 1].kind = CELL_SINGLE;
        line[column - 1].bytes[0] = 0;
    }
}

// Moves every row up by one; the bottom row comes in blank.
static void scroll_up(CellScreen *c)
{
    std::memmove(c->cells[0], c->cells[1], sizeof c->cells[0] * (SCREEN_ROWS - 1));
    std::memset(c->cells[SCREEN_ROWS - 1], 0, sizeof c->cells[0]);
    c->scrolled = 1;
}

void cells_carriage_return(CellScreen *c)
{
    c->column = 0;
}

// Down one row, scrolling at the bottom; back to column 0 as well when the
// terminal turns LF into CR LF.
void cells_line_feed(CellScreen *c)
{
    if (c->row == SCREEN_ROWS - 1)
        scroll_up(c);
    else
        c->row++;
    if (c->line_feed_returns)
        c->column = 0;
}

// One column left, never past the first; from the wrap to come, the cursor
// stands on the last column, so it goes to the one before it.
void cells_backspace(CellScreen *c)
{
    if (c->column == SCREEN_COLUMNS)
        c->column = SCREEN_COLUMNS - 2;
    else if (c->column > 0)
        c->column--;
}

int cells_wrap_for(CellScreen *c, int width)
{
    if (c->column + width <= SCREEN_COLUMNS)
        return 0;
    c->column = 0;
    cells_line_feed(c);
    return 1;
}

void cells_put(CellScreen *c, const unsigned char *bytes, int kind)
{
    int width = kind == CELL_PAIR ? 2 : 1;
    if (c->column + width > SCREEN_COLUMNS)
        return;   // no room: the caller wraps first
    Cell *line = c->cells[c->row];
    Cell *cell = &line[c->column];
    // Only half of a pair has another half to blank.
    for (int k = 0; k < width; k++)
        if (cell[k].kind != CELL_SINGLE)
            break_pair(c, c->row, c->column + k);
    cell->bytes[0] = bytes[0];
    cell->bytes[1] = kind == CELL_PAIR ? bytes[1] : 0;
    cell->kind = static_cast<unsigned char>(kind);
    cell->attr = c->attr;
    if (kind == CELL_PAIR) {
        Cell *right = &line[c->column + 1];
        right->bytes[0] = 0;
        right->bytes[1] = 0;
        right->kind = CELL_RIGHT;
        right->attr = c->attr;
    }
    c->column += width;
}

void cells_put_run(CellScreen *c, const unsigned char *text, long n)
{
    long room = SCREEN_COLUMNS - c->column;
    if (n > room)
        n = room;
    if (n <= 0)
        return;
    Cell *line = c->cells[c->row];
    Cell *cell = line + c->column;
    if (cell[0].kind != CELL_SINGLE)
        break_pair(c, c->row, c->column);
    if (cell[n - 1].kind != CELL_SINGLE)
        break_pair(c, c->row, c->column + static_cast<int>(n) - 1);
    for (long k = 0; k < n; k++) {
        cell[k].bytes[0] = text[k];
        cell[k].bytes[1] = 0;
        cell[k].kind = CELL_SINGLE;
        cell[k].attr = c->attr;
    }
    c->column += static_cast<int>(n);
}

void cells_move_to(CellScreen *c, int row, int column)
{
    c->row = row < 0 ? 0 : row >= SCREEN_ROWS ? SCREEN_ROWS - 1 : row;
    c->column = column < 0 ? 0 : column >= SCREEN_COLUMNS ? SCREEN_COLUMNS - 1 : column;
}

// Blanks columns from to to (exclusive) of a row, and the halves of pairs
// cut at either end.
static void erase_cells(CellScreen *c, int row, int from, int to)
{
    if (from >= to)
        return;
    break_pair(c, row, from);
    break_pair(c, row, to - 1);
    Cell blank = erased_cell(c);
    for (int k = from; k < to; k++)
        c->cells[row][k] = blank;
}

void cells_erase_line(CellScreen *c, int mode)
{
    int at = c->column < SCREEN_COLUMNS ? c->column : SCREEN_COLUMNS - 1;
    if (mode == 0)
        erase_cells(c, c->row, at, SCREEN_COLUMNS);
    else if (mode == 1)
        erase_cells(c, c->row, 0, at + 1);
    else
        erase_cells(c, c->row, 0, SCREEN_COLUMNS);
}

// Whole rows from to to (exclusive) blanked: no pair is cut, so the cells
// are only written (a screen of cells never touched before costs its pages
// once, not a read and then a write), the first row built and the others
// copied from it.
static void erase_rows(CellScreen *c, int from, int to)
{
    if (from >= to)
        return;
    Cell blank = erased_cell(c);
    for (int k = 0; k < SCREEN_COLUMNS; k++)
        c->cells[from][k] = blank;
    for (int row = from + 1; row < to; row++)
        std::memcpy(c->cells[row], c->cells[from], sizeof c->cells[row]);
}

void cells_erase_display(CellScreen *c, int mode)
{
    int from = mode == 0 ? c->row + 1 : 0;
    int to = mode == 1 ? c->row : SCREEN_ROWS;
    if (mode != 2)
        cells_erase_line(c, mode);
    erase_rows(c, from, to);
}

// The SGR parameters of the machine's console: 0 reset, 1 bold, 4
// underline, 5 blink, 7 reverse, 8 concealed, 30 to 37 the foreground and
// 40 to 47 the background colour.
int cells_apply_sgr(CellScreen *c, int parameter)
{
    unsigned attr = c->attr;
    if (parameter == 0)
        attr = 0;
    else if (parameter == 1)
        attr |= ATTR_BOLD;
    else if (parameter == 4)
        attr |= ATTR_UNDERLINE;
    else if (parameter == 5)
        attr |= ATTR_BLINK;
    else if (parameter == 7)
        attr |= ATTR_REVERSE;
    else if (parameter == 8)
        attr |= ATTR_CONCEAL;
    else if (parameter >= 30 && parameter <= 37)
        attr = (attr & ~static_cast<unsigned>(ATTR_FG_MASK)) | static_cast<unsigned>(parameter - 30 + 1);
    else if (parameter >= 40 && parameter <= 47)
        attr = (attr & ~static_cast<unsigned>(ATTR_BG_MASK)) | (static_cast<unsigned>(parameter - 40 + 1) << ATTR_BG_SHIFT);
    else
        return 0;
    c->attr = static_cast<uint16_t>(attr);
    return 1;
}
