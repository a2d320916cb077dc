// The line the host writes after a run outside the menu cycle that chose an
// entry: MENU.BAT now holds the entry's commands, and only a command
// interpreter reading that file runs them, which the user at a shell prompt
// may not know.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char CycleHint[] =
    "\nkobri: the commands went to MENU.BAT; run the menu cycle with: kobri-shell\n";

static int HintAsked = 0;
static int LastWriteComplete = 0;

// Asks for the hint after the terminal is put back.
void host_ask_cycle_hint()
{
    HintAsked = 1;
}

// Notes whether the latest file written by the program is complete.
void host_note_file_written(int complete)
{
    LastWriteComplete = complete;
}

// Writes the hint when it was asked for, the commands reached their file,
// the program ran from an interactive shell (stdin and stdout terminals) and
// not under kobri-shell, which exports KOBRI_SHELL to what it starts.
void host_write_cycle_hint(int stdin_terminal, int stdout_terminal)
{
    if (!HintAsked || !LastWriteComplete || !stdin_terminal || !stdout_terminal)
        return;
    if (std::getenv("KOBRI_SHELL") != nullptr)
        return;
    // A terminal that has gone away takes nothing more: nothing to do then.
    write_all(STDOUT_FILENO, CycleHint, sizeof CycleHint - 1);
}
