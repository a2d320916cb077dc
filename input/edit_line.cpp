// The parameter line editor: a framed one-line field of M single-byte cells
// on the prompt row, with overwrite and insert mode, shown by a word in the
// frame and by the cursor shape. Enter accepts the line, ESC cancels it.
//
// A double-byte character takes two cells and is edited whole: the cursor
// steps over both, a typed character replaces the whole character under the
// cursor in overwrite mode (the cells behind it move to close or open the
// gap), Delete and Backspace take the whole character, and a double-byte
// character is typed whole where the field has room for both its bytes, so
// none ever stands half inside the right edge. A character that finds no
// room sounds the bell. Cutting a character in two would hand the command
// another argument. Home and End go to the start and the end of the text.
//
// A text longer than the field on entry (only environment expansion can make
// one, up to 255 bytes) is refused: error 9 at column 0, row 23, nothing is
// drawn, the caller's text stays as it was and the result is 0, a cancel.
// Cutting it to M bytes would put a shortened command, perhaps with half a
// double-byte character at its end, into MENU.BAT on a careless Enter.
// A text that holds a control byte (a lone CR of KOBRI.DAT, say) is refused
// the same way: the byte would act on the screen instead of showing in its
// cell, and the line could not be written whole as one line of MENU.BAT, so
// whatever the user typed after it would be lost.
#include "input/input.h"

#include "driver/profile.h"
#include "platform/platform.h"
#include "screen/screen.h"

#include <cstring>

const char ModeLabel[] = "\x20\x8f\xe3\x8f\x91\x20";   // " 上書 "
const char ModeWordOverwrite[] = "\x8f\xe3\x8f\x91";    // "上書"
const char ModeWordInsert[] = "\x91\x7d\x93\xfc";       // "挿入"

// The blank fill of one frame row, 67 columns: the tail of a screen row.
static const char *const FrameBlanks = Blanks80 + 80 - 67;

// The editor while it is open. cells is the work area of maximum + 1 bytes:
// the cells and the NUL at index maximum that stays there throughout.
struct LineEditor {
    char *cells;
    int from_heap;     // 1 when cells came from the heap and is released at the end
    int16_t maximum;
    int16_t left;
    int16_t top;
    int16_t bottom;
    int16_t index;     // the cell under the cursor
    int insert_mode;   // 0 overwrite, 1 insert
};

// ---------------------------------------------------------------------------
// Drawing.

// Hides the cursor and writes the whole field.
static void redraw_field(const LineEditor *e)
{
    cursor_hide();
    print_at(static_cast<int16_t>(e->left + 6), static_cast<int16_t>(e->top + 1), e->cells);
}

// Puts the cursor on the cell of the index.
static void place_cursor(const LineEditor *e)
{
    move_cursor(static_cast<int16_t>(e->left + 6 + e->index), static_cast<int16_t>(e->top + 1));
}

// Shows the cursor in the shape of the mode and writes the mode word into
// the frame, then returns to the field's colour.
static void show_mode(const LineEditor *e)
{
    attr_normal();
    set_colour("CS");
    cursor_show();
    print_at(static_cast<int16_t>(e->left + 1), static_cast<int16_t>(e->top + 1),
             e->insert_mode ? ModeWordInsert : ModeWordOverwrite);
    attr_normal();
    set_colour("WT");
}

// The frame in colour CS: blank rows, prompt 3, the mode label and the
// right edge; the third row only when it lies within the bottom row.
static void draw_frame(const LineEditor *e)
{
    int16_t field_row = static_cast<int16_t>(e->top + 1);
    attr_normal();
    set_colour("CS");
    cursor_hide();
    print_at(e->left, e->top, FrameBlanks);
    show_prompt(27, e->top, 3);
    print_at(e->left, field_row, ModeLabel);
    print_at(static_cast<int16_t>(e->left + 6 + e->maximum), field_row, " ");
    if (e->top + 2 <= e->bottom)
        print_at(e->left, static_cast<int16_t>(e->top + 2), FrameBlanks);
    attr_normal();
    set_colour("WT");
}

// Blanks every row of the frame in the colour in force (WT), which erases it.
static void erase_frame(const LineEditor *e)
{
    cursor_hide();
    print_at(e->left, e->top, FrameBlanks);
    print_at(e->left, static_cast<int16_t>(e->top + 1), FrameBlanks);
    if (e->top + 2 <= e->bottom)
        print_at(e->left, static_cast<int16_t>(e->top + 2), FrameBlanks);
}

// ---------------------------------------------------------------------------
// Edit operations. Each returns 1 when it changed a cell, so that the field
// is written again, else 0.

// 1 for the single-byte keys that count as characters: printable ASCII and
// half-width katakana.
static int is_character(int16_t key)
{
    return (key >= 0x20 && key <= 0x7E) || (key >= 0xA1 && key <= 0xDF);
}

// 1 for a key that is a double-byte character: a Shift-JIS lead byte and
// trail byte. The prefix and ESC forms of the special keys have no lead byte.
static int is_double_character(int16_t key)
{
    uint16_t code = static_cast<uint16_t>(key);
    return is_sjis_lead_byte(static_cast<unsigned char>(code >> 8)) &&
           is_sjis_trail_byte(static_cast<unsigned char>(code & 0xFF));
}

// The width in cells of the character that starts at position: 2 for a lead
// byte with a cell after it (joined with whatever byte follows, as keys
// are), else 1.
static int16_t width_at(const LineEditor *e, int16_t position)
{
    return is_sjis_lead_byte(static_cast<unsigned char>(e->cells[position])) && position + 1 < e->maximum ? 2
                                                                                                          : 1;
}

// The first cell of the character that holds position, the field read from
// its first cell.
static int16_t start_of(const LineEditor *e, int16_t position)
{
    int16_t p = 0;
    while (p + width_at(e, p) <= position)
        p = static_cast<int16_t>(p + width_at(e, p));
    return p;
}

// 1 when the last count cells are blanks of their own, so that count cells
// can be pushed out of the field's end.
static int tail_free(const LineEditor *e, int16_t count)
{
    int16_t from = static_cast<int16_t>(e->maximum - count);
    if (from < 0 || start_of(e, from) != from)
        return 0;
    for (int16_t i = from; i < e->maximum; i++)
        if (e->cells[i] != ' ')
            return 0;
    return 1;
}

// Removes count cells at position: the cells behind them move to the left
// and blanks fill the end.
static void remove_cells(LineEditor *e, int16_t position, int16_t count)
{
    int16_t behind = static_cast<int16_t>(e->maximum - position - count);
    std::memmove(e->cells + position, e->cells + position + count, static_cast<size_t>(behind));
    std::memset(e->cells + e->maximum - count, ' ', static_cast<size_t>(count));
}

// Opens count cells at position: the cells behind move to the right and
// the last count cells (blanks, see tail_free) are dropped.
static void open_cells(LineEditor *e, int16_t position, int16_t count)
{
    int16_t behind = static_cast<int16_t>(e->maximum - position - count);
    if (behind > 0)
        std::memmove(e->cells + position + count, e->cells + position, static_cast<size_t>(behind));
}

// Moves the index past the character under it, from the last one back to
// the first cell.
static void advance(LineEditor *e)
{
    int16_t next = static_cast<int16_t>(e->index + width_at(e, e->index));
    e->index = next >= e->maximum ? 0 : next;
}

// A character of width bytes: in overwrite mode it takes the place of the
// character under the cursor, in insert mode it goes in before it. Refused
// with the bell when it finds no room: insert mode needs blanks at the end
// of the field for its bytes, a wider character over a narrower one one
// blank, and a double-byte character two cells from the cursor.
static int type_character(LineEditor *e, const char *bytes, int16_t width)
{
    int16_t under = width_at(e, e->index);
    int room = e->index + width <= e->maximum;
    if (e->insert_mode)
        room = room && tail_free(e, width);
    else if (width > under)
        room = room && tail_free(e, static_cast<int16_t>(width - under));
    if (!room) {
        beep();
        return 0;
    }
    if (e->insert_mode)
        open_cells(e, e->index, width);
    else if (width < under)
        remove_cells(e, static_cast<int16_t>(e->index + width), static_cast<int16_t>(under - width));
    else if (width > under)
        open_cells(e, static_cast<int16_t>(e->index + under), static_cast<int16_t>(width - under));
    std::memcpy(e->cells + e->index, bytes, static_cast<size_t>(width));
    advance(e);
    return 1;
}

// Left: one character back, from the first cell to the last character.
static int move_left(LineEditor *e)
{
    e->index = start_of(e, static_cast<int16_t>(e->index == 0 ? e->maximum - 1 : e->index - 1));
    return 0;
}

// Right: one character on, from the last character to the first cell.
static int move_right(LineEditor *e)
{
    advance(e);
    return 0;
}

// A click on the field: the cursor onto the character clicked (the start of
// a double-byte one); any other mouse event, or a click elsewhere, changes
// nothing.
static int place_by_mouse(LineEditor *e)
{
    int16_t first = static_cast<int16_t>(e->left + 6);
    if (LastMouse.kind == MOUSE_CLICK && LastMouse.row == e->top + 1 && LastMouse.column >= first &&
        LastMouse.column < first + e->maximum)
        e->index = start_of(e, static_cast<int16_t>(LastMouse.column - first));
    return 0;
}

// Home: the first cell.
static int move_home(LineEditor *e)
{
    e->index = 0;
    return 0;
}

// End: the cell after the last character that is not a blank, or the last
// character when the text fills the field.
static int move_end(LineEditor *e)
{
    int16_t end = e->maximum;
    while (end > 0 && e->cells[end - 1] == ' ')
        end--;
    if (end < e->maximum && start_of(e, end) != end)
        end = static_cast<int16_t>(start_of(e, end) + width_at(e, start_of(e, end)));
    e->index = end >= e->maximum ? start_of(e, static_cast<int16_t>(e->maximum - 1)) : end;
    return 0;
}

// Insert: switches between overwrite and insert mode, with the cursor shape
// and the mode word of the new mode.
static int toggle_mode(LineEditor *e)
{
    e->insert_mode = !e->insert_mode;
    KeyMap.cursor_shape = e->insert_mode ? KeyMap.insert_shape : KeyMap.overwrite_shape;
    show_mode(e);
    return 0;
}

// Backspace: removes the character before the cursor; nothing on the first cell.
static int erase_before(LineEditor *e)
{
    if (e->index == 0)
        return 0;
    e->index = start_of(e, static_cast<int16_t>(e->index - 1));
    remove_cells(e, e->index, width_at(e, e->index));
    return 1;
}

// Delete: removes the character under the cursor; the index stays.
static int erase_under(LineEditor *e)
{
    remove_cells(e, e->index, width_at(e, e->index));
    return 1;
}

// ---------------------------------------------------------------------------
// The editor.

// Applies one key: the edit operation, the field written again when a cell
// changed, the cursor put on its cell. Says whether editing goes on.
static EditStatus editor_step(LineEditor *e, int16_t key)
{
    int changed = 0;
    if (is_character(key)) {
        char byte = static_cast<char>(key);
        changed = type_character(e, &byte, 1);
    } else if (is_double_character(key)) {
        uint16_t code = static_cast<uint16_t>(key);
        char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        changed = type_character(e, pair, 2);
    } else if (key == KEY_MOUSE)
        changed = place_by_mouse(e);
    else if (key == KeyMap.key_home)
        changed = move_home(e);
    else if (key == KeyMap.key_end)
        changed = move_end(e);
    else if (key == KeyMap.key_left)
        changed = move_left(e);
    else if (key == KeyMap.key_right)
        changed = move_right(e);
    else if (key == KeyMap.key_insert)
        changed = toggle_mode(e);
    else if (key == KeyMap.key_backspace)
        changed = erase_before(e);
    else if (key == KeyMap.key_delete)
        changed = erase_under(e);
    if (changed)
        redraw_field(e);
    place_cursor(e);
    if (key == KEY_ENTER)
        return EDIT_ACCEPTED;
    if (key == KEY_ESC)
        return EDIT_CANCELLED;
    return EDIT_GOING_ON;
}

// Takes the work area (the caller's buffer when the heap has none, after
// error 8), fills the cells with the text and blanks, and sets the index one
// blank past the text, or to the first cell when that would be past the end.
static void open_editor(LineEditor *e, char *text, int16_t length)
{
    e->cells = static_cast<char *>(heap_alloc(static_cast<size_t>(e->maximum) + 1));
    e->from_heap = e->cells != nullptr;
    if (!e->from_heap) {
        move_cursor(0, 23);
        show_error(ERROR_NO_WORK_AREA, 0, 0, 0);
        e->cells = text;
        e->cells[e->maximum] = '\0';
    }
    e->insert_mode = 0;
    KeyMap.cursor_shape = KeyMap.overwrite_shape;
    draw_frame(e);
    if (e->from_heap)
        std::memcpy(e->cells, text, length);
    std::memset(e->cells + length, ' ', e->maximum - length);
    print_at(static_cast<int16_t>(e->left + 6), static_cast<int16_t>(e->top + 1), e->cells);
    e->index = static_cast<int16_t>(length + 1 <= e->maximum - 1 ? length + 1 : 0);
    place_cursor(e);
}

// Ends the editing: trailing blanks removed, the text handed to the caller
// (after ESC too), the frame erased, the work area released and the cursor
// back in overwrite shape. Returns 0 for ESC, else the text's length.
static int16_t close_editor(LineEditor *e, char *text, EditStatus status)
{
    for (int16_t i = static_cast<int16_t>(e->maximum - 1); i >= 0 && e->cells[i] == ' '; i--)
        e->cells[i] = '\0';
    size_t length = std::strlen(e->cells);   // at most maximum: the NUL at maximum stays
    if (e->from_heap)
        std::memcpy(text, e->cells, length + 1);
    erase_frame(e);
    int16_t result = status == EDIT_CANCELLED ? 0 : static_cast<int16_t>(length);
    if (e->from_heap)
        heap_free(e->cells);
    KeyMap.cursor_shape = KeyMap.overwrite_shape;
    cursor_show();
    return result;
}

// Edits text (a buffer of at least maximum + 1 bytes) in a frame at left,
// top that may reach down to bottom; returns 0 on ESC, else the length of
// the edited text without its trailing blanks (0 for a field of blanks).
int16_t edit_line(char *text, int16_t maximum, int16_t left, int16_t top, int16_t bottom)
{
    if (maximum < 1)
        return 0;   // no cell to edit: nothing is drawn and nothing changes
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(maximum) || holds_control_byte(text)) {
        move_cursor(0, 23);
        show_error(ERROR_EDIT_TOO_LONG, 0, 0, 0);
        return 0;
    }
    LineEditor e = {};
    e.maximum = maximum;
    e.left = left;
    e.top = top;
    e.bottom = bottom;
    open_editor(&e, text, static_cast<int16_t>(length));

    EditStatus status = EDIT_GOING_ON;
    while (status == EDIT_GOING_ON) {
        cursor_show();
        status = editor_step(&e, read_key());
    }
    return close_editor(&e, text, status);
}
