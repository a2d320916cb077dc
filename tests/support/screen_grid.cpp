// An ANSI console in miniature, for checking layout in unit tests.
#include "screen_grid.h"

#include <cstdlib>

// Plays console bytes into a grid that tests then read back. render_more walks the bytes and
// either acts on a control code or escape sequence or hands the byte to put, which stores it with
// the attribute in force and moves the cursor on. Cursor and attribute live in the grid, so a
// later render_more call carries on from there. A wrap waits for the next byte: writing column 80
// leaves column at 81, and row 25 does not scroll.
static void put(ScreenGrid &g, unsigned char b)
{
    if (g.column > 80) {
        g.column = 1;
        if (g.row < 25)
            g.row++;
    }
    g.cells[g.row][g.column].byte = b;
    g.cells[g.row][g.column].attr = g.attr;
    g.column++;
}

static void apply_sgr(ScreenGrid &g, const std::string &params)
{
    size_t start = 0;
    // The <= lets an empty string run once, so ESC [m resets like ESC [0m; "0;7" clears first and
    // leaves "7".
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string::npos)
            end = params.size();
        std::string p = params.substr(start, end - start);
        if (p.empty() || p == "0")
            g.attr.clear();
        else
            g.attr += (g.attr.empty() ? "" : ";") + p;
        start = end + 1;
    }
}

void render_more(ScreenGrid &g, const std::string &bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t j = i + 2;
            while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E))
                j++;
            if (j >= bytes.size())
                break;
            std::string params = bytes.substr(i + 2, j - i - 2);
            char final = bytes[j];
            if (final == 'H') {
                size_t semi = params.find(';');
                int r = std::atoi(params.substr(0, semi).c_str());
                int c = semi == std::string::npos ? 1 : std::atoi(params.substr(semi + 1).c_str());
                // Missing numbers come out of atoi as 0 and are raised to 1, so ESC [H goes home;
                // ESC [30;90H lands on row 25, column 80.
                g.row = r < 1 ? 1 : (r > 25 ? 25 : r);
                g.column = c < 1 ? 1 : (c > 80 ? 80 : c);
            } else if (final == 'J' && params == "2") {
                // Blanks the attributes of the cells too, but g.attr stays in force for later
                // bytes.
                for (auto &row : g.cells)
                    for (auto &cell : row)
                        cell = ScreenCell();
                g.row = g.column = 1;
            } else if (final == 'm') {
                apply_sgr(g, params);
            }
            i = j + 1;
        } else if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '.') {
            i += 4;   // FM cursor sequence ESC . p SI
        } else if (b == 0x0D) {
            g.column = 1;
            i++;
        } else if (b == 0x0A) {
            if (g.row < 25)
                g.row++;
            i++;
        } else if (b == 0x07) {
            i++;
        } else {
            put(g, b);
            i++;
        }
    }
}

ScreenGrid render_screen(const std::string &bytes)
{
    ScreenGrid g;
    render_more(g, bytes);
    return g;
}

std::string ScreenGrid::text(int r, int c, int count) const
{
    std::string s;
    if (c < 1)
        c = 1;
    // Cut off at column 80: text(1, 78, 10) gives 3 bytes.
    for (int k = 0; k < count && c + k <= 80; k++)
        s += static_cast<char>(cells[r][c + k].byte);
    return s;
}

std::string ScreenGrid::attr_at(int r, int c) const
{
    return cells[r][c < 1 ? 1 : c].attr;
}

std::string ScreenGrid::line(int r) const
{
    std::string s = text(r, 1, 80);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
