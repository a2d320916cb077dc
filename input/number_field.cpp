// The number entry field: two cells right after prompt 2 in which the user
// types and corrects a number of at most two digits. Enter gives its value,
// ESC gives 0; what the number means is the menu loop's business.
#include "input/input.h"

#include "driver/profile.h"
#include "screen/screen.h"

// The field while it is open: the two cells (and a NUL) as shown, the cell
// under the cursor, and the screen position of the first cell.
struct NumberField {
    char text[3];
    int16_t index;
    int16_t column;
    int16_t row;
};

// Writes both cells at the field's position.
static void draw_cells(const NumberField *f)
{
    print_at(f->column, f->row, f->text);
}

// Puts the cursor on the cell of the field index.
static void place_cursor(const NumberField *f)
{
    move_cursor(static_cast<int16_t>(f->column + f->index), f->row);
}

// A digit: stored in the cell under the cursor; the cursor goes to the
// second cell, so further digits replace the second cell.
static void type_digit(NumberField *f, char digit)
{
    f->text[f->index] = digit;
    draw_cells(f);
    f->index = 1;
    place_cursor(f);
}

// Left or right: both toggle between the two cells.
static void toggle_cell(NumberField *f)
{
    f->index = static_cast<int16_t>(1 - f->index);
    place_cursor(f);
}

// Backspace: on the second cell, the second character moves to the first
// cell and the cursor with it; on the first cell nothing happens.
static void erase_before(NumberField *f)
{
    if (f->index != 1)
        return;
    f->text[0] = f->text[1];
    f->text[1] = ' ';
    f->index = 0;
    draw_cells(f);
    place_cursor(f);
}

// Delete: the character under the cursor goes, the second cell becomes blank.
static void erase_under(NumberField *f)
{
    if (f->index == 0)
        f->text[0] = f->text[1];
    f->text[1] = ' ';
    draw_cells(f);
    place_cursor(f);
}

// Applies one key to the field; says whether the field stays open.
static EditStatus number_field_step(NumberField *f, int16_t key)
{
    if (key >= '0' && key <= '9')
        type_digit(f, static_cast<char>(key));
    else if (key == KeyMap.key_left || key == KeyMap.key_right)
        toggle_cell(f);
    else if (key == KeyMap.key_backspace)
        erase_before(f);
    else if (key == KeyMap.key_delete)
        erase_under(f);
    if (key == KEY_ENTER)
        return EDIT_ACCEPTED;
    if (key == KEY_ESC)
        return EDIT_CANCELLED;
    return EDIT_GOING_ON;
}

// The cells read as a decimal number: leading blanks and tabs skipped, then
// the digits up to the first other character; 0 when there is no digit.
static int16_t field_value(const NumberField *f)
{
    const char *p = f->text;
    while (*p == ' ' || *p == '\t')
        p++;
    int16_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = static_cast<int16_t>(value * 10 + (*p++ - '0'));
    return value;
}

// Opens the field with first_key (a digit) in its first cell at column, row,
// lets the user edit it and returns its value on Enter, 0 on ESC; the cells
// are blank again on return.
int16_t input_number(int16_t first_key, int16_t column, int16_t row)
{
    NumberField f = {{static_cast<char>(first_key & 0xFF), ' ', '\0'}, 1, column, row};
    attr_normal();
    draw_cells(&f);
    place_cursor(&f);

    EditStatus status = EDIT_GOING_ON;
    if (first_key == KEY_ENTER || first_key == KEY_ESC)
        status = first_key == KEY_ENTER ? EDIT_ACCEPTED : EDIT_CANCELLED;
    while (status == EDIT_GOING_ON)
        status = number_field_step(&f, read_key());

    print_at(column, row, "  ");
    return status == EDIT_CANCELLED ? 0 : field_value(&f);
}
