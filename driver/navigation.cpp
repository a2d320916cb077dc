// Menu navigation: where a movement key leads, and the redrawing of the
// entry that loses the highlight and the one that gains it (where each entry
// stands is the screen's entry_position).
#include "driver/driver.h"

#include "menudef/menudef.h"
#include "platform/platform.h"
#include "screen/screen.h"

int16_t Highlight = 0;

// The new index for a movement key: up and down run through the entries in
// order and wrap; left and right switch between the two columns; Home and
// End go to the first and the last entry; Page Up and Page Down to the
// first and the last entry of the highlighted entry's column (of 20).
int16_t next_position(int16_t index, int16_t entry_count, int16_t key, int16_t column_mode)
{
    if (key == KeyMap.key_home)
        return 0;
    if (key == KeyMap.key_end)
        return static_cast<int16_t>(entry_count - 1);
    if (key == KeyMap.key_page_up || key == KeyMap.key_page_down) {
        int16_t first = column_mode == 2 && index >= 20 ? 20 : 0;
        int16_t last = static_cast<int16_t>(column_mode == 2 && first == 0 ? 19 : entry_count - 1);
        if (last > entry_count - 1)
            last = static_cast<int16_t>(entry_count - 1);
        return key == KeyMap.key_page_up ? first : last;
    }
    if (key == KeyMap.key_up)
        return index == 0 ? static_cast<int16_t>(entry_count - 1) : static_cast<int16_t>(index - 1);
    if (key == KeyMap.key_down)
        return index == entry_count - 1 ? 0 : static_cast<int16_t>(index + 1);
    if (column_mode == 2 && (key == KeyMap.key_left || key == KeyMap.key_right)) {
        if (index >= 20)
            return static_cast<int16_t>(index - 20);
        if (index + 20 < entry_count)
            return static_cast<int16_t>(index + 20);
        return static_cast<int16_t>(entry_count - 1);
    }
    return index;
}

// 1 when key moves the highlight: up, down, Home, End, Page Up and Page
// Down always, left and right only with two columns.
int is_movement_key(int16_t key)
{
    if (key == KeyMap.key_up || key == KeyMap.key_down || key == KeyMap.key_home || key == KeyMap.key_end ||
        key == KeyMap.key_page_up || key == KeyMap.key_page_down)
        return 1;
    return ColumnMode == 2 && (key == KeyMap.key_left || key == KeyMap.key_right);
}

// The entry on the screen's row (and, with two columns, on the half of the
// row) of column, row as ESC [r;cH counts them; -1 for none.
int16_t entry_at(int16_t column, int16_t row)
{
    for (int16_t i = 0; i < EntryCount; i++) {
        int16_t entry_column, entry_row;
        entry_position(i, &entry_column, &entry_row);
        if (entry_row == row && (ColumnMode != 2 || (entry_column < 41) == (column < 41)))
            return i;
    }
    return -1;
}

// The entry in the machine's selection attribute, reversed.
void highlight_entry(int16_t index)
{
    int16_t column, row;
    entry_position(index, &column, &row);
    set_select_attr();
    attr_reverse();
    draw_title(column, row, index);
}

// The entry in its own colour.
void unhighlight_entry(int16_t index)
{
    int16_t column, row;
    entry_position(index, &column, &row);
    attr_normal();
    set_colour(MenuTitle[index].colour);
    draw_title(column, row, index);
}

// One movement key: the old entry redrawn, the highlight moved, the new entry
// highlighted. The cursor is put back by the menu loop.
void move_highlight(int16_t key)
{
    unhighlight_entry(Highlight);
    Highlight = next_position(Highlight, EntryCount, key, ColumnMode);
    highlight_entry(Highlight);
}

// The entry last chosen, from the environment as the menu cycle hands it
// on: digits alone, 1 to EntryCount; anything else starts on the first.
int16_t first_highlight()
{
    const char *value = env_lookup("KOBRI_CHOICE");
    if (value == nullptr || value[0] == '\0')
        return 0;
    int number = 0;
    for (const char *p = value; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || number > EntryCount)
            return 0;
        number = number * 10 + (*p - '0');
    }
    return number >= 1 && number <= EntryCount ? static_cast<int16_t>(number - 1) : 0;
}
