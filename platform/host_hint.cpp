// The line the host writes after a run outside the menu cycle that chose an
// entry, in the words the program's entry gives: MENU.BAT now holds the
// entry's commands, which only a command interpreter reading that file runs.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char *HintAsked = nullptr;   // the line asked for, nullptr for none
static int LastWriteComplete = 0;

// Asks for the hint after the terminal is put back.
void host_ask_cycle_hint(const char *hint)
{
    HintAsked = hint;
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
    if (HintAsked == nullptr || !LastWriteComplete || !stdin_terminal || !stdout_terminal)
        return;
    if (std::getenv("KOBRI_SHELL") != nullptr)
        return;
    // A terminal that has gone away takes nothing more: nothing to do then.
    write_all(STDOUT_FILENO, HintAsked, std::strlen(HintAsked));
}
