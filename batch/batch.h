// The menu batch file: MENU.BAT written anew for each outcome of a run, with
// its first line that restarts KOBRI and the chosen entry's command lines.
// A command line travels: KOBRI.DAT -> menudef/ (the menu tables) ->
// driver/run.cpp (the chosen entry) -> here (parameter lines expanded and
// edited by input/) -> platform/dos_files.cpp (CR LF) -> the machine's file,
// which the host writes beside the old MENU.BAT and puts in its place; then
// shell/ reads it on.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// menu_batch.cpp

// The text written after "KOBRI" on the first line for machine_type.
const char *switch_text(int16_t machine_type);
// Writes MENU.BAT for the outcome in ErrorCode and ExitCode; returns 1 when
// the user cancelled a parameter line, else 0.
int write_menu_batch();
