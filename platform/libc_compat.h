// What kobri asks of the C library that an older musl lacks, declared for
// the musl link only (the build includes this header first in every file
// it compiles for musl); glibc has all of it.
#pragma once

#include <stdio.h>

#if !defined(__GLIBC__) && !defined(RENAME_EXCHANGE)
// renameat2 with its exchange flag, made by the system call itself
// (platform/libc_compat.cpp).
#define RENAME_EXCHANGE (1 << 1)
#define KOBRI_OWN_RENAMEAT2 1
extern "C" int renameat2(int old_dir, const char *old_name, int new_dir, const char *new_name, unsigned int flags);
#endif
