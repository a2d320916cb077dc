// The recording test machine: the same Machine interface as the host, with
// a transcript of every service call, the console bytes, scripted keys,
// PC-9801 key definitions, the DOS/V cursor shape, the ANSI answer, files in
// memory, an environment of its own and heap allocations that can be made to
// fail. Linked into the tests only.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// One service call as the program made it.
struct ServiceCall {
    int interrupt;
    Registers in;        // the registers handed in (ds_dx is not to be followed later)
    std::string bytes;   // 09h: the text up to the $; 02h: the byte; 40h: the bytes
                         // written; INT DCh: the 6 bytes installed (0Dh) or copied
                         // out (0Ch); otherwise empty
};

// The cursor shape (INT 10h, 0607h at start), the ANSI answer (INT 2Fh, FFh)
// and the PC-9801 key definitions (INT DCh, all empty) are the machine state
// every machine keeps: use_test_machine sets them so, and a test as it likes.
struct TestMachine : MachineState {
    // --- what the program did ---
    std::vector<ServiceCall> calls;   // every service call in order
    std::string output;               // every console byte (02h and 09h) in order
    std::map<int, std::string> handles;  // the bytes written to each DOS handle (40h)
    long allocations = 0;             // heap_alloc calls so far
    long live_blocks = 0;             // blocks allocated and not yet freed
    int finished = 0;                 // finish() calls
    long reads_past_script = 0;       // 07h reads made after the script ran out

    // --- what the test sets ---
    std::string typeahead;            // keys typed before the program asks; 0Ch discards them
    std::deque<unsigned char> keys;   // scripted keys, delivered after the type-ahead;
                                      // 0Ch never discards them. When both run out, 07h
                                      // delivers ESC, as the host does at end of input.
    long fail_from = -1;              // allocations numbered >= this fail (-1: none); numbered from 1
    std::set<long> failing;           // allocations with these numbers fail

    // Files by DOS name in capitals (the program's names are matched without
    // regard to letter case): raw bytes, CR LF as stored on disk.
    std::map<std::string, std::string> files;
    std::set<std::string> unopenable;   // names that cannot be opened at all
    long write_budget = -1;             // bytes writable before writes fail (-1: no limit)
    int close_fails = 0;                // 1: closing a written file reports failure
    long read_fails_at = -1;            // a read fails once this many bytes of a file were read (-1: never)
    std::function<void()> on_rewind;    // called when a file is rewound (between passes)

    // Environment entries: name -> Shift-JIS value, matched exactly.
    std::map<std::string, std::string> env;

    // --- helpers for tests ---
    void type(const std::string &bytes);             // appends scripted keys
    std::string file(const std::string &name) const; // contents, "" when missing
    bool has_file(const std::string &name) const;
    void clear_record();                             // forgets calls and output so far
    // The calls of one interrupt and, when function >= 0, one function: AH for
    // INT 21h and INT 10h, CL for INT DCh.
    std::vector<ServiceCall> calls_of(int interrupt, int function = -1) const;
};

// Resets the one test machine to its defaults, makes it current and returns it.
TestMachine &use_test_machine();
// The test machine in use.
TestMachine &test_machine();
