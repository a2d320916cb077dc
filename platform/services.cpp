// The entries through which the program reaches the machine: the service
// call, the heap, the environment and the process exit. Each passes the
// request to the machine in use, the host machine or the test machine.
#include "platform/platform.h"

#include <cstdlib>

const Machine *CurrentMachine = nullptr;

// Passes one service call to the current machine and returns its registers.
Registers call_service(int interrupt, Registers in)
{
    return CurrentMachine->service(interrupt, in);
}

// A zero-filled heap block, or nullptr when the machine has none to give.
void *heap_alloc(size_t size)
{
    return CurrentMachine->heap_alloc(size);
}

// Releases a block from heap_alloc; nullptr is allowed.
void heap_free(void *block)
{
    if (block != nullptr)
        CurrentMachine->heap_free(block);
}

// The Shift-JIS value of a variable, or nullptr when it is not defined.
const char *env_lookup(const char *name)
{
    return CurrentMachine->env_lookup(name);
}

// Writes out what is buffered, puts the terminal back and ends the process.
void platform_exit(int status)
{
    if (CurrentMachine != nullptr)
        CurrentMachine->finish();
    std::exit(status);
}
