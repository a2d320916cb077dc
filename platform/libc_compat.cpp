// The C library calls that platform/libc_compat.h declares for a C library
// without them, and for kobri linked with musl the one step of a static
// start that musl leaves out; empty for any other build.
#include "platform/libc_compat.h"

#ifdef KOBRI_OWN_RENAMEAT2
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int renameat2(int old_dir, const char *old_name, int new_dir, const char *new_name, unsigned int flags)
{
    return static_cast<int>(syscall(SYS_renameat2, old_dir, old_name, new_dir, new_name, flags));
}
#endif

#ifdef KOBRI_LINKED_WITH_MUSL
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

// musl's static start relocates the program but leaves its relocated
// read-only data (the GNU_RELRO segment: the GOT, vtables, tables of
// pointers) writable, where glibc's makes it read-only. Done here, before
// main and the other constructors: the pages wholly inside the segment
// become read-only, as glibc rounds them. The program's first segment
// starts at address 0 of its layout, so the ELF header's address is the
// load address.
// The ELF header at the program's load address, placed there by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start;

__attribute__((constructor(101))) static void protect_relocated_data()
{
    unsigned long base = reinterpret_cast<unsigned long>(&__ehdr_start);
    const ElfW(Phdr) *headers = reinterpret_cast<const ElfW(Phdr) *>(base + __ehdr_start.e_phoff);
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    unsigned long mask = ~(static_cast<unsigned long>(page) - 1);
    for (unsigned i = 0; i < __ehdr_start.e_phnum; i++) {
        if (headers[i].p_type != PT_GNU_RELRO)
            continue;
        unsigned long start = (base + headers[i].p_vaddr) & mask;
        unsigned long end = (base + headers[i].p_vaddr + headers[i].p_memsz) & mask;
        if (end > start)
            mprotect(reinterpret_cast<void *>(start), end - start, PROT_READ);
    }
}
#endif
