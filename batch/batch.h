// The menu batch file: MENU.BAT written anew for each outcome of a run, with
// its first line that restarts KOBRI and the chosen entry's command lines.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// menu_batch.cpp

// The text written after "KOBRI" on the first line for machine_type.
const char *switch_text(int16_t machine_type);
// Writes MENU.BAT for the outcome in ErrorCode and ExitCode; returns 1 when
// the user cancelled a parameter line, else 0.
int write_menu_batch();
