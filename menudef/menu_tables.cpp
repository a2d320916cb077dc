// The menu tables: the entries of KOBRI.DAT with their colours, display texts
// and command lines, and the two results of loading. They are filled once by
// the loader and read by the screen, the navigation and the batch writer.
#include "menudef/menudef.h"

#include <cstring>

MenuTitleRecord MenuTitle[MAX_ENTRIES];
char CommandLines[MAX_COMMAND_LINES][MAX_ENTRIES][MAX_COMMAND_LENGTH + 1];
int16_t LineCount[MAX_ENTRIES];
int16_t EntryCount = 0;
int16_t HasMainTitle = 0;

// Empties every table and both results, as they are at program start.
// Entries and their lines are stored only by a load that leaves EntryCount
// above 0, so with EntryCount 0 the tables are still empty and are left
// untouched: zeroing them anyway would fault in every page of them at each
// start of the program, which happens after every command the user runs.
void clear_menu_tables()
{
    if (EntryCount != 0) {
        std::memset(MenuTitle, 0, sizeof MenuTitle);
        std::memset(CommandLines, 0, sizeof CommandLines);
        std::memset(LineCount, 0, sizeof LineCount);
    }
    EntryCount = 0;
    HasMainTitle = 0;
}
