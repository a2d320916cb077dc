// Small helpers shared by the unit tests: the code page 932 form of a UTF-8
// text (by iconv, independent of the program's own conversion), a fresh test
// machine with a machine profile set up, and a scratch directory fixture.
#pragma once

#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The code page 932 form of a UTF-8 text; a text iconv cannot convert is a
// test failure.
std::string cp932(const std::string &utf8);

// A fresh test machine and driver state with the profile of option (such as
// "/FMR") set up, and the record of the set-up's calls cleared.
TestMachine &machine_with_profile(const char *option);

// Calls a program entry (run_kobri, run_menu_check) with words as its
// argument vector, the program name first; returns what it returns.
int call_with_words(int (*entry)(int, char **), std::vector<std::string> words);

// A scratch directory made current for one test and removed after it.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes bytes as the file name in the scratch directory.
    void write_file(const std::string &name, const std::string &bytes);
    // The bytes of a file, "" when it cannot be read.
    std::string read_file(const std::string &name) const;
    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
    std::string old_dir;
};
