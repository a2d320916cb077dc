// The machine profiles: the switch that names the machine, the key map of
// each machine, the PC-9801 key definitions saved and replaced for the run,
// the DOS/V cursor shape and ANSI.SYS check, and cursor show and hide.
// Sequences written here:
//   ESC [>5l        PC-9801: show the cursor
//   ESC [>5h        PC-9801: hide the cursor
//   ESC . p SI      FM consoles: show the cursor in shape p (0x60, 0x6C);
//                   p = SP (0x20) hides it
#include "driver/driver.h"

#include "platform/platform.h"
#include "screen/screen.h"

#include <cstring>

int16_t MachineType = MACHINE_FMT;
int16_t SwitchGiven = 0;
KeyMapRecord KeyMap = {};

const Pc98KeyRow Pc98KeyTable[6] = {
    {0x19, {0x80, 'H', 0, 0, 0, 0}},   // up
    {0x1C, {0x80, 'P', 0, 0, 0, 0}},   // down
    {0x1A, {0x80, 'K', 0, 0, 0, 0}},   // left
    {0x1B, {0x80, 'M', 0, 0, 0, 0}},   // right
    {0x17, {0x80, 'R', 0, 0, 0, 0}},   // INS
    {0x18, {0x80, 'S', 0, 0, 0, 0}},   // DEL
};
unsigned char Pc98SaveArea[6][6];

const MachineSwitchRow MachineSwitches[6] = {
    {MACHINE_FM11, " /FM11"}, {MACHINE_FM16, " /FM16"}, {MACHINE_FMR, " /FMR"},
    {MACHINE_FMT, " /FMT"},   {MACHINE_PC98, " /PC98"}, {MACHINE_DOSV, " /DOSV"},
};

// 1 when given is name, letters A to Z compared without regard to case (as
// strcasecmp in the C locale, without bringing its many forms into memory).
static int switch_named(const char *given, const char *name)
{
    for (; *given != '\0' && *name != '\0'; given++, name++) {
        unsigned char a = static_cast<unsigned char>(*given);
        unsigned char b = static_cast<unsigned char>(*name);
        if (a >= 'a' && a <= 'z')
            a = static_cast<unsigned char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<unsigned char>(b - 'a' + 'A');
        if (a != b)
            return 0;
    }
    return *given == *name;
}

// The profile that the first argument names, compared whole and without
// regard to letter case; 18 when it names none.
int16_t parse_machine_option(char **argv)
{
    const char *first = argv[1];
    if (first == nullptr)
        return MACHINE_FMT;
    for (const MachineSwitchRow &s : MachineSwitches) {
        if (switch_named(first, s.text + 1))
            return s.machine;
    }
    return MACHINE_FMT;
}

// Home, End, Page Up and Page Down: the extended keys of the PC (0x00 'G',
// 0x00 'O', 0x00 'I', 0x00 'Q'), which the host's keyboard delivers on every
// machine, as none of the other machines' keyboards has such keys of its own.
enum : uint16_t { KEY_CODE_HOME = 0x8047, KEY_CODE_END = 0x804F, KEY_CODE_PAGE_UP = 0x8049, KEY_CODE_PAGE_DOWN = 0x8051 };

// Fills the six key fields of the key map; backspace is BS on every machine.
static void set_keys(int16_t up, int16_t down, int16_t left, int16_t right, int16_t insert, int16_t del)
{
    KeyMap.key_home = static_cast<int16_t>(KEY_CODE_HOME);
    KeyMap.key_end = static_cast<int16_t>(KEY_CODE_END);
    KeyMap.key_page_up = static_cast<int16_t>(KEY_CODE_PAGE_UP);
    KeyMap.key_page_down = static_cast<int16_t>(KEY_CODE_PAGE_DOWN);
    KeyMap.key_up = up;
    KeyMap.key_down = down;
    KeyMap.key_left = left;
    KeyMap.key_right = right;
    KeyMap.key_insert = insert;
    KeyMap.key_delete = del;
    KeyMap.key_backspace = 0x0008;
}

// A 16-bit key pattern as the signed word the key map holds.
static int16_t code(unsigned value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Fixes MachineType, SwitchGiven and KeyMap; saves and replaces the PC-9801
// key definitions; on DOS/V saves the cursor shape and checks for ANSI.SYS.
int setup_profile(int argc, char **argv)
{
    if (argc > 1) {
        MachineType = parse_machine_option(argv);
        SwitchGiven = 1;
    } else {
        MachineType = MACHINE_FMT;
        SwitchGiven = 0;
    }
    KeyMap.insert_shape = KeyMap.saved_shape = 0x006C;
    KeyMap.overwrite_shape = KeyMap.cursor_shape = 0x0060;

    switch (MachineType) {
    case MACHINE_FM16:
    case MACHINE_FMR:
    case MACHINE_FMT:
        set_keys(0x001E, 0x001F, 0x001D, 0x001C, code(0xFF50), code(0xFF56));
        break;
    case MACHINE_PC98:
        install_pc98_keys();
        set_keys(code(0x8048), code(0x8050), code(0x804B), code(0x804D), code(0x8052), code(0x8053));
        break;
    case MACHINE_DOSV:
        save_cursor_shape();
        KeyMap.insert_shape = 0x0007;
        KeyMap.overwrite_shape = KeyMap.cursor_shape = 0x0707;
        set_keys(code(0x8048), code(0x8050), code(0x804B), code(0x804D), code(0x8052), code(0x8053));
        if (ansi_installed() != 255)
            return 0;
        break;
    default:
        set_keys(0x0005, 0x0018, 0x0013, 0x0004, 0x0016, 0x007F);
        break;
    }
    return 1;
}

// One INT DCh call for a key of the table: CL = function, AX = key number.
static void pc98_key_call(int function, uint16_t key_number, unsigned char *buffer)
{
    Registers r{};
    r.cx = static_cast<uint16_t>(function);
    r.ax = key_number;
    r.ds_dx = buffer;
    call_service(INT_PC98_KEYS, r);
}

// Reads all six definitions into the save area, then installs the table.
void install_pc98_keys()
{
    for (int i = 0; i < 6; i++)
        pc98_key_call(0x0C, Pc98KeyTable[i].key_number, Pc98SaveArea[i]);
    for (int i = 0; i < 6; i++) {
        unsigned char definition[6];
        std::memcpy(definition, Pc98KeyTable[i].definition, 6);
        pc98_key_call(0x0D, Pc98KeyTable[i].key_number, definition);
    }
}

// Installs the saved definitions again.
void restore_pc98_keys()
{
    for (int i = 0; i < 6; i++)
        pc98_key_call(0x0D, Pc98KeyTable[i].key_number, Pc98SaveArea[i]);
}

// saved_shape = the cursor shape the BIOS reports for page 0.
void save_cursor_shape()
{
    Registers r{};
    r.ax = 0x0300;
    r.bx = 0x0000;
    KeyMap.saved_shape = code(call_service(INT_VIDEO, r).cx);
}

// The AL byte of the multiplex query for ANSI.SYS.
int ansi_installed()
{
    Registers r{};
    r.ax = 0x1A00;
    return call_service(INT_MULTIPLEX, r).ax & 0xFF;
}

// INT 10h function 01h: sets the DOS/V cursor shape (0x2000 hides it).
static void set_bios_cursor(uint16_t shape)
{
    Registers r{};
    r.ax = 0x0100;
    r.cx = shape;
    call_service(INT_VIDEO, r);
}

// Shows the cursor in cursor_shape; the sequence is built on each call.
void cursor_show()
{
    if (MachineType == MACHINE_DOSV) {
        set_bios_cursor(static_cast<uint16_t>(KeyMap.cursor_shape));
    } else if (MachineType == MACHINE_PC98) {
        dos_write_string("\x1b[>5l$");
    } else {
        char sequence[6] = {0x1B, '.', static_cast<char>(KeyMap.cursor_shape & 0xFF), 0x0F, '$', '\0'};
        dos_write_string(sequence);
    }
}

// Hides the cursor.
void cursor_hide()
{
    if (MachineType == MACHINE_DOSV)
        set_bios_cursor(0x2000);
    else if (MachineType == MACHINE_PC98)
        dos_write_string("\x1b[>5h$");
    else
        dos_write_string("\x1b. \x0f$");
}

// Undoes the profile's changes: PC-9801 keys back, the saved cursor shown.
void restore_profile()
{
    if (MachineType == MACHINE_PC98)
        restore_pc98_keys();
    KeyMap.cursor_shape = KeyMap.saved_shape;
    cursor_show();
}
