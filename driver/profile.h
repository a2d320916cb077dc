// What the lower rooms of the program (screen/, input/, batch/) may read of
// the driver: the machine profile fixed at start, with its key map, and the
// cursor shown and hidden as the machine does it. Everything here is
// machine_profile.cpp's; the rest of the driver is in driver.h.
#pragma once

#include "platform/platform.h"

#include <cstdint>

struct KeyMapRecord {
    int16_t key_up;
    int16_t key_down;
    int16_t key_left;
    int16_t key_right;
    int16_t key_insert;
    int16_t key_delete;
    int16_t key_backspace;
    int16_t key_home;      // Home: the first entry, the start of the text
    int16_t key_end;       // End: the last entry, the end of the text
    int16_t key_page_up;   // Page Up: the first entry of the column
    int16_t key_page_down; // Page Down: the last entry of the column
    int16_t cursor_shape;
    int16_t overwrite_shape;
    int16_t insert_shape;
    int16_t saved_shape;
};

extern int16_t MachineType;   // fixed by setup_profile (MACHINE_..., platform.h)
extern int16_t SwitchGiven;   // 1 when the command line had an argument; set by setup_profile
extern KeyMapRecord KeyMap;   // filled by setup_profile

// Shows the cursor in cursor_shape, as the machine does it.
void cursor_show();
// Hides the cursor.
void cursor_hide();
