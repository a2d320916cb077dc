// What the host machine and kobri-shell share of the POSIX host, done once
// for both: writing the whole of a buffer, the terminal modes saved and put
// back and the modes for reading keys, the wait for the rest of an escape
// sequence and one key read for a prompt, paths joined and tested, a DOS
// name found in a directory without regard to letter case, and the names of
// the private hand-over of the menu batch file. The code page 932
// conversion and the harmless display of text they also share are in
// platform.h.
#pragma once

#include <climits>

#include <termios.h>

// How long a lone ESC typed at the terminal waits for the rest of a key's
// sequence, in milliseconds, as terminal libraries do: a terminal sends a
// key's sequence in one write, so a byte that has not come by then belongs
// to no sequence. The host keyboard and kobri-shell's pause both wait so.
enum { ESCAPE_WAIT_MS = 10 };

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
// licence_notice.cpp

// The copyright and licence lines printed after the version (--version).
extern const char LicenceNotice[];

// ---------------------------------------------------------------------------
// terminal_modes.cpp: one saved set of terminal modes per process.

// Saves the terminal modes of fd (a copy into *copy unless it is nullptr);
// returns 1, or 0 when fd is no terminal and nothing was saved.
int terminal_modes_save(int fd, struct termios *copy);
// Puts the saved modes back on their terminal (tcsetattr's when: TCSANOW,
// TCSADRAIN); nothing when none are saved. Async-signal-safe.
void terminal_modes_put_back(int when);
// The same, but only when the terminal's modes differ from the saved ones.
void terminal_modes_put_back_changed(int when);
// Forgets the saved modes, so that putting them back does nothing.
void terminal_modes_forget();
// Changes modes so that a read returns each byte as soon as it is typed: no
// echo, no line editing, no signal keys (Ctrl-C is the byte 3), no
// literal-next. The host machine's raw mode adds its input settings.
void modes_for_keys(struct termios *modes);

// ---------------------------------------------------------------------------
// one_key.cpp

// Waits for one key on fd: on a terminal read without Enter and unechoed
// (the modes put back at once), an escape sequence counted as one key.
// Returns 1, or 0 at the end of input or on an error.
int read_one_key(int fd);

// ---------------------------------------------------------------------------
// paths.cpp

// Joins the directory (its first dir_length bytes) and name with one slash
// (none added after a directory that ends in one; an empty directory is the
// root, never the current one) into out (size bytes with its NUL). Returns
// 0, or -1 when the result would not fit.
int join_path(const char *dir, long dir_length, const char *name, char *out, long size);
// 1 when path names a regular file (a link is followed).
int is_regular_file(const char *path);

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
// The same, with seen (when not nullptr) called for every entry of the scan.
int find_names_any_case_seeing(const char *dir, const char *const *names, int count, int regular_only,
                               char (*found)[NAME_MAX + 1], void (*seen)(const char *name));

// ---------------------------------------------------------------------------
// standard_descriptors.cpp

// Opens /dev/null on each of standard input, output and error that is
// closed; called first thing by both programs.
void open_missing_standard_descriptors();

// ---------------------------------------------------------------------------
// batch_channel.cpp: the names both sides of the hand-over agree on.

// The environment variable that tells kobri the descriptor of the unnamed
// file in which it writes MENU.BAT (kobri-shell sets it for kobri alone).
extern const char BatchChannelVariable[];
// The seals kobri puts on that file at its exit once a whole batch file is
// there: kobri-shell reads on from it only when they are all set.
extern const int BatchChannelSeals;

// The encoding of the host's text (the terminal's, file names', the
// command lines /bin/sh reads) as the locale names it: UTF-8, Shift-JIS
// (the menu's own bytes) or EUC-JP; C, POSIX and every other locale count
// as UTF-8. The same decision for kobri's console and for kobri-shell.
enum { HOST_TEXT_UTF8 = 0, HOST_TEXT_SJIS = 1, HOST_TEXT_EUCJP = 2 };
int host_locale_encoding();
// The host's form in encoding (HOST_TEXT_...) of the Shift-JIS character at
// p (NUL-ended) into out (4 bytes at most), its Shift-JIS bytes in *taken:
// UTF-8, the bytes as they are, or EUC-JP (half-width katakana after SS2).
// Returns its length; 0 when code page 932 has no character there; -1 when
// it has one that the encoding has no place for (EUC-JP lacks the NEC and
// IBM rows and the user-defined area).
int host_text_character(const unsigned char *p, int encoding, char *out, int *taken);
// The Shift-JIS form of a text of the host (length bytes in encoding) into
// out (size bytes with its NUL), only when every character has its exact
// form: its length, else -1.
long host_text_to_sjis(const char *text, long length, int encoding, char *out, long size);
