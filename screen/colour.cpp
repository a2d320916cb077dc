// The colour codes: each ColourCode names an attribute number and, for each
// machine group, the SGR sequence that its console needs. Group A is FM-11,
// PC-9801 and DOS/V (DOS/V differs for YL and YS); group B is FM-16beta, FMR
// and FM TOWNS. Sequences written here (ESC [ ... m):
//   0;30 to 0;37  plain colours (group A and B; DOS/V yellow is 0;1;33)
//   7;40 to 7;47  reverse colours on group A (DOS/V reverse yellow is 7;5;43)
//   7;30 to 7;37  reverse colours on group B
//   0;5           blink
#include "screen/screen.h"

#include "driver/profile.h"


struct ColourRow {
    char code[3];
    int16_t number;
    const char *group_a;   // FM-11, PC-9801
    const char *dos_v;
    const char *group_b;   // FM-16beta, FMR, FM TOWNS
};

static const ColourRow ColourTable[17] = {
    {"BK", 30, "\x1b[0;30m$", "\x1b[0;30m$", "\x1b[0;30m$"},
    {"RD", 31, "\x1b[0;31m$", "\x1b[0;31m$", "\x1b[0;31m$"},
    {"GR", 32, "\x1b[0;32m$", "\x1b[0;32m$", "\x1b[0;32m$"},
    {"YL", 33, "\x1b[0;33m$", "\x1b[0;1;33m$", "\x1b[0;33m$"},
    {"BL", 34, "\x1b[0;34m$", "\x1b[0;34m$", "\x1b[0;34m$"},
    {"MG", 35, "\x1b[0;35m$", "\x1b[0;35m$", "\x1b[0;35m$"},
    {"CN", 36, "\x1b[0;36m$", "\x1b[0;36m$", "\x1b[0;36m$"},
    {"WT", 37, "\x1b[0;37m$", "\x1b[0;37m$", "\x1b[0;37m$"},
    {"KS", 40, "\x1b[7;40m$", "\x1b[7;40m$", "\x1b[7;30m$"},
    {"RS", 41, "\x1b[7;41m$", "\x1b[7;41m$", "\x1b[7;31m$"},
    {"GS", 42, "\x1b[7;42m$", "\x1b[7;42m$", "\x1b[7;32m$"},
    {"YS", 43, "\x1b[7;43m$", "\x1b[7;5;43m$", "\x1b[7;33m$"},
    {"BS", 44, "\x1b[7;44m$", "\x1b[7;44m$", "\x1b[7;34m$"},
    {"MS", 45, "\x1b[7;45m$", "\x1b[7;45m$", "\x1b[7;35m$"},
    {"CS", 46, "\x1b[7;46m$", "\x1b[7;46m$", "\x1b[7;36m$"},
    {"WS", 47, "\x1b[7;47m$", "\x1b[7;47m$", "\x1b[7;37m$"},
    {"BN", 5, "\x1b[0;5m$", "\x1b[0;5m$", "\x1b[0;5m$"},
};

// The row whose code equals the whole text, exactly; nullptr when none does.
// Every code is two letters, so two bytes and the end are compared.
static const ColourRow *find_colour(const char *code)
{
    if (code[0] == '\0' || code[1] == '\0' || code[2] != '\0')
        return nullptr;
    for (const ColourRow &row : ColourTable) {
        if (row.code[0] == code[0] && row.code[1] == code[1])
            return &row;
    }
    return nullptr;
}

// The sequence of a row on machine_type.
static const char *row_sequence(const ColourRow *row, int16_t machine_type)
{
    if (machine_type == MACHINE_DOSV)
        return row->dos_v;
    if (machine_type == MACHINE_FM11 || machine_type == MACHINE_PC98)
        return row->group_a;
    return row->group_b;
}

// The sequence of code on machine_type, or nullptr when code is no ColourCode.
const char *colour_sequence(const char *code, int16_t machine_type)
{
    const ColourRow *row = find_colour(code);
    return row == nullptr ? nullptr : row_sequence(row, machine_type);
}

// Writes the code's sequence and returns its number; 0 and nothing written
// for a text that is no ColourCode.
int16_t set_colour(const char *code)
{
    const ColourRow *row = find_colour(code);
    if (row == nullptr)
        return 0;
    dos_write_string(row_sequence(row, MachineType));
    return row->number;
}
