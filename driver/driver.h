// The program driver: one run from start to exit, the machine profiles with
// their key map and cursor control, and the movement of the highlight.
#pragma once

#include "driver/profile.h"
#include "platform/platform.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// machine_profile.cpp (the machine profile codes MACHINE_... are the
// machine's own, in platform/platform.h; MachineType, SwitchGiven, KeyMap
// and the cursor routines, which the lower rooms read, in profile.h)

// The PC-9801 key numbers and the definitions installed for them, in the
// order of every read, install and restore.
struct Pc98KeyRow {
    uint16_t key_number;
    unsigned char definition[6];
};
extern const Pc98KeyRow Pc98KeyTable[6];
extern unsigned char Pc98SaveArea[6][6];

// The six machine switches in the order of the profiles, each as MENU.BAT's
// first line writes it after "KOBRI": a blank and the switch in capitals
// (text + 1 is the switch alone).
struct MachineSwitchRow {
    int16_t machine;
    const char *text;
};
extern const MachineSwitchRow MachineSwitches[6];

// The profile of the first argument (whole, any letter case), 18 when none matches.
int16_t parse_machine_option(char **argv);
// Fixes MachineType, SwitchGiven and KeyMap and prepares the machine; returns
// 0 when DOS/V has no ANSI console driver, else 1.
int setup_profile(int argc, char **argv);
// Saves the six PC-9801 key definitions and installs the key table.
void install_pc98_keys();
// Puts the saved PC-9801 key definitions back.
void restore_pc98_keys();
// saved_shape = the BIOS cursor shape of page 0.
void save_cursor_shape();
// The AL byte of the ANSI.SYS query; 255 means installed.
int ansi_installed();
// The exit restoration: PC-9801 keys back, cursor_shape = saved_shape, shown.
void restore_profile();

// ---------------------------------------------------------------------------
// run.cpp: the driver's state for one run, and the run itself.

// ExitCode and the number typed for "quit": the user quit, or an error
// stopped the run.
enum { EXIT_QUIT = 99 };

extern int16_t ExitCode;      // 99 at start; the chosen entry or 99
extern int16_t ErrorCode;     // 0, or the error that stopped the run

// Puts every driver variable, the menu tables and the profile back to their
// values at program start (a run in a test starts from the same state).
void reset_run_state();
// One run from the profile to the exit restoration; returns ExitCode. The
// program's entry passes it to platform_exit.
int run_kobri(int argc, char **argv);
// The first screen after loading: type-ahead discarded, menu drawn, the
// layout worked out, first entry highlighted, prompt 1, cursor shown.
void show_first_screen();

// ---------------------------------------------------------------------------
// menu_check.cpp: kobri --check [FILE].

// 1 when the first argument asks for the check of a menu file.
int is_check_request(int argc, char **argv);
// Checks the menu file argv names (KOBRI.DAT when none) and reports on the
// output handle without drawing or reading keys; returns the exit status: 0
// nothing found, 1 warnings only, 2 errors. It needs a machine that answers
// DOS's write to a handle (INT 21h 40h): on the host, the files-only machine
// of use_host_files, never the console machine, which drops the report.
int run_menu_check(int argc, char **argv);

// ---------------------------------------------------------------------------
// navigation.cpp (where each entry stands is the screen's: entry_position)

extern int16_t Highlight;     // 0-based index of the highlighted entry

// The index that a movement key leads to from index.
int16_t next_position(int16_t index, int16_t entry_count, int16_t key, int16_t column_mode);
// The entry whose row (with two columns: whose half of the row) holds
// column, row; -1 for none.
int16_t entry_at(int16_t column, int16_t row);
// Draws the entry in the selection attribute, reversed.
void highlight_entry(int16_t index);
// Draws the entry again in its own colour.
void unhighlight_entry(int16_t index);
// 1 when key moves the highlight in the current ColumnMode: up and down,
// Home, End, Page Up and Page Down always, left and right with two columns.
int is_movement_key(int16_t key);
// The entry highlighted first: the one last chosen, as the command
// interpreter of the menu cycle hands it on in KOBRI_CHOICE (1 to
// EntryCount), else the first (index 0).
int16_t first_highlight();
// Handles one movement key: old entry redrawn, new index, new entry highlighted.
void move_highlight(int16_t key);
