// What the host machine and kobri-shell share of the POSIX host, done once
// for both: writing the whole of a buffer, the terminal modes saved and put
// back, and a DOS name found in a directory without regard to letter case.
// The code page 932 conversion they also share is in platform.h.
#pragma once

#include <climits>

#include <termios.h>

// ---------------------------------------------------------------------------
// write_all.cpp

// Writes n bytes to fd, again after a signal, after a part write and, on a
// descriptor that would block, once it can take more. Returns the count
// written: less than n only when a write failed (errno says why) or wrote
// nothing. Async-signal-safe.
long write_all(int fd, const void *bytes, long n);
// Writes a NUL-ended text whole; true when every byte was written.
bool write_text(int fd, const char *text);

// ---------------------------------------------------------------------------
// terminal_modes.cpp: one saved set of terminal modes per process.

// Saves the terminal modes of fd (a copy into *copy unless it is nullptr);
// returns 1, or 0 when fd is no terminal and nothing was saved.
int terminal_modes_save(int fd, struct termios *copy);
// Puts the saved modes back on their terminal (tcsetattr's when: TCSANOW,
// TCSADRAIN); nothing when none are saved. Async-signal-safe.
void terminal_modes_put_back(int when);
// Forgets the saved modes, so that putting them back does nothing.
void terminal_modes_forget();

// ---------------------------------------------------------------------------
// name_lookup.cpp

// 1 when the two names are equal with ASCII letters compared without case.
int names_equal_any_case(const char *a, const char *b);
// Finds in dir the entry whose name equals name without regard to letter
// case, the first in byte order when several do, so that the choice does
// not depend on the order of the directory; with regular_only = 1 only
// regular files count. Writes the entry's name into found (size bytes with
// its NUL). Returns 0, or -1 when none is found or dir cannot be read.
int find_name_any_case(const char *dir, const char *name, int regular_only, char *found, long size);
// The same for count names at once, from one scan of dir: found[i] gets the
// entry for names[i], or an empty text when none matches. Returns 0, or -1
// when dir cannot be read.
int find_names_any_case(const char *dir, const char *const *names, int count, int regular_only,
                        char (*found)[NAME_MAX + 1]);
