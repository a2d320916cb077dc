// One run of KOBRI: the machine profile, the menu file, the first screen,
// the menu loop with its number field, the menu batch file, and the one exit
// path that restores the machine. The run's state lives here.
#include "driver/driver.h"

#include "batch/batch.h"
#include "input/input.h"
#include "menudef/menudef.h"
#include "screen/screen.h"

#include <cstring>

int16_t ExitCode = EXIT_QUIT;
int16_t ErrorCode = 0;

// Every variable of the run and the menu tables as at program start.
void reset_run_state()
{
    ExitCode = EXIT_QUIT;
    ErrorCode = ERROR_NONE;
    SwitchGiven = 0;
    ColumnMode = 1;
    Highlight = 0;
    PromptRow = 0;
    Prompt1Column = 0;
    Prompt2Column = 0;
    MachineType = MACHINE_FMT;
    KeyMap = KeyMapRecord{};
    clear_menu_tables();
}

// The column right after a stored prompt and one blank: where the number
// field and the echo of the choice stand (18 + 44 + 1 = 63).
static int16_t number_column(int16_t prompt_column, int16_t prompt)
{
    return static_cast<int16_t>(prompt_column + std::strlen(PromptTexts[prompt]) + 1);
}

// The cursor onto the highlighted entry.
static void cursor_to_highlight()
{
    int16_t column, row;
    entry_position(Highlight, &column, &row);
    move_cursor(column, row);
}

// A digit at the menu: the number field under prompt 2. Returns 1 when the
// number chose an entry or 99, else 0 with prompt 1 back.
static int choose_by_number(int16_t digit)
{
    attr_normal();
    show_prompt(Prompt2Column, PromptRow, 2);
    int16_t number = input_number(digit, number_column(Prompt2Column, 2), PromptRow);
    if (number == EXIT_QUIT || (number >= 1 && number <= EntryCount)) {
        unhighlight_entry(Highlight);
        if (number != EXIT_QUIT) {
            Highlight = static_cast<int16_t>(number - 1);
            int16_t column, row;
            entry_position(Highlight, &column, &row);
            set_colour(MenuTitle[Highlight].colour);
            attr_reverse();
            draw_title(column, row, Highlight);
        }
        ExitCode = number;
        return 1;
    }
    show_prompt(Prompt1Column, PromptRow, 1);
    cursor_to_highlight();
    return 0;
}

// A mouse event at the menu: a wheel step moves the highlight one entry (not
// past the first or the last), a click on an entry highlights it, and a
// click on the highlighted entry (the second of a double click) chooses it
// as Enter does. Returns 1 when it chose.
static int take_mouse()
{
    if (LastMouse.kind == MOUSE_WHEEL_UP && Highlight > 0)
        move_highlight(KeyMap.key_up);
    else if (LastMouse.kind == MOUSE_WHEEL_DOWN && Highlight < EntryCount - 1)
        move_highlight(KeyMap.key_down);
    if (LastMouse.kind != MOUSE_CLICK)
        return 0;
    int16_t index = entry_at(LastMouse.column, LastMouse.row);
    if (index < 0)
        return 0;
    if (index == Highlight) {
        ExitCode = static_cast<int16_t>(Highlight + 1);
        return 1;
    }
    unhighlight_entry(Highlight);
    Highlight = index;
    highlight_entry(Highlight);
    return 0;
}

// Reads keys until Enter, ESC or an accepted number; ExitCode holds the choice.
static void menu_loop()
{
    int done = 0;
    while (!done) {
        move_cursor(number_column(Prompt1Column, 1), PromptRow);
        int16_t key = read_key();
        if (is_movement_key(key))
            move_highlight(key);
        else if (key == KEY_ENTER) {
            ExitCode = static_cast<int16_t>(Highlight + 1);
            done = 1;
        } else if (key == KEY_ESC) {
            ExitCode = EXIT_QUIT;
            done = 1;
        } else if (key == KEY_MOUSE) {
            done = take_mouse();
        } else if (key >= '0' && key <= '9')
            done = choose_by_number(key);
    }
}

// The chosen number, or 99, two columns after the prompt text.
static void echo_choice()
{
    set_colour("WT");
    attr_normal();
    move_cursor(number_column(Prompt2Column, 2), PromptRow);
    print_number(ExitCode);
}

// After a cancelled parameter line: prompt 1 again, the cursor on the entry.
static void back_to_menu()
{
    attr_normal();
    print_at(Prompt1Column, PromptRow, Blanks80);
    show_prompt(Prompt1Column, PromptRow, 1);
    cursor_to_highlight();
}

// Puts up the first complete screen after loading: type-ahead discarded, the
// menu, the layout for its entries, the first entry highlighted, prompt 1
// and the cursor.
void show_first_screen()
{
    flush_keyboard();
    draw_menu(EntryCount, HasMainTitle);
    set_colour("WT");
    compute_layout(EntryCount);
    Highlight = first_highlight();
    highlight_entry(Highlight);
    attr_normal();
    show_prompt(Prompt1Column, PromptRow, 1);
    cursor_show();
}

// One run, from the profile to the exit restoration; returns ExitCode.
int run_kobri(int argc, char **argv)
{
    reset_run_state();
    if (setup_profile(argc, argv) == 0) {
        // DOS/V without ANSI.SYS: the message where the cursor stands, no
        // clearing, no loading.
        ErrorCode = ERROR_NO_ANSI;
        show_error(ERROR_NO_ANSI, 0, 0, 0);
        KeyMap.cursor_shape = KeyMap.saved_shape;
        cursor_show();
    } else {
        clear_screen();
        ErrorCode = check_menu_file();
        if (ErrorCode != 0)
            ExitCode = EXIT_QUIT;
    }

    if (ErrorCode == ERROR_NONE) {
        load_menu_file();
        // A file emptied by someone else between the two passes leaves no
        // entry to show: stop as for a file without entries.
        if (EntryCount == 0) {
            ErrorCode = ERROR_NO_ENTRY;
            ExitCode = EXIT_QUIT;
            show_error(ERROR_NO_ENTRY, 0, 0, 0);
        }
    }

    if (ErrorCode == ERROR_NONE) {
        show_first_screen();
        int cancelled = 0;
        do {
            if (cancelled)
                back_to_menu();
            menu_loop();
            echo_choice();
            cancelled = write_menu_batch();
        } while (cancelled);
    } else {
        write_menu_batch();
    }

    restore_profile();
    return ExitCode;
}
