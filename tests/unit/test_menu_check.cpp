// kobri --check: menu files against their report lines and exit status, the
// check held in step with the errors that stop a run, and a check that
// draws nothing, reads no key and writes no file.
#include "driver/driver.h"
#include "menudef/menudef.h"
#include "platform/host_entry.h"
#include "support/test_machine.h"
#include "screen/screen.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// Every line ends in CR LF, the last one too, so the string at index i becomes line i + 1 of the
// file. The line numbers in the expected reports rest on this, as long as no string holds an LF of
// its own.
static std::string file_of(const Lines &lines)
{
    std::string bytes;
    for (const std::string &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// count entries, each with one command line.
static Lines entries(int count, int first = 1)
{
    Lines lines;
    for (int i = first; i < first + count; i++) {
        lines.push_back("TITLE:WT:Entry " + std::to_string(i));
        lines.push_back("ls");
    }
    return lines;
}

// Joins two blocks of lines in order. The left side is taken by value, so the caller's list stays
// as it was. A bare braced list cannot be an operand of +, which is why the cases write
// Lines{...}.
static Lines operator+(Lines first, const Lines &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A fresh machine and run state with bytes as KOBRI.DAT.
static TestMachine &machine_with(const std::string &bytes)
{
    TestMachine &m = use_test_machine();
    reset_run_state();
    // Files are kept under names in capitals. A name given in small letters still finds its file,
    // as the other.dat case further down shows.
    m.files["KOBRI.DAT"] = bytes;
    return m;
}

// kobri --check with the further arguments; returns the exit status.
static int check(const std::vector<std::string> &more = {})
{
    // The words stand as on a command line, with the program name first. With no further argument
    // the check reads KOBRI.DAT. What it prints stays in the machine: handles[1] has the report,
    // handles[2] the complaints about usage.
    std::vector<std::string> words = {"kobri", "--check"};
    words.insert(words.end(), more.begin(), more.end());
    return call_with_words(run_menu_check, words);
}

struct CheckCase {
    const char *what;
    std::string file;
    std::string report;   // the output, line by line
    // 0 for a report without findings, 1 when there are warnings only, 2 as soon as there is an
    // error, whatever the number of warnings beside it.
    int status;
};

// Holds the whole report against the expected text, so a change of wording, order or counts shows
// up here. Findings stand in line order, errors and warnings mixed, and the summary with the
// totals comes last. An error without a line of its own, such as a file with no entry, names the
// file only.
TEST(MenuCheck, MenuFilesAgainstTheirReportAndStatus)
{
    // Nine bytes over the 51 a title may have, and also over the 37 of a main title, so it serves
    // to break either limit.
    const std::string Long60(60, 'a');
    // One byte over the 40 a command line may have, the shortest line that is an error.
    const std::string Long41(41, 'c');
    const CheckCase cases[] = {
        {"a clean file", file_of({"MAINTITLE:CN:Menu", "TITLE:GR:One", "ls", "&ls %HOME%"}),
         "KOBRI.DAT: 0 errors, 0 warnings\n", 0},
        {"text in the colour field", file_of({"TITLE:Disk usage", "df"}),
         "KOBRI.DAT:1: warning: entry 1 has no colour code: \"Disk usage\" stands in the colour "
         "field, so the entry is shown blank (write TITLE:WT:Disk usage, say)\n"
         "KOBRI.DAT: 0 errors, 1 warning\n", 1},
        {"a colour in small letters", file_of({"TITLE:WT:One", "ls", "TITLE:gr:Two", "ls"}),
         "KOBRI.DAT:3: warning: entry 2: \"gr\" is not a colour code, so the entry is drawn in "
         "the colour before it (the codes are BK RD GR YL BL MG CN WT, KS RS GS YS BS MS CS WS "
         "and BN, in capitals)\nKOBRI.DAT: 0 errors, 1 warning\n", 1},
        {"an empty entry line", file_of({"TITLE:", "ls"}),
         "KOBRI.DAT:1: warning: entry 1 has no colour code and no text, so it is shown blank\n"
         "KOBRI.DAT: 0 errors, 1 warning\n", 1},
        {"keywords in small letters after the first entry",
         file_of({"title:before is a comment", "TITLE:WT:One", "Title:RD:Two", "maintitle:x"}),
         "KOBRI.DAT:3: warning: \"Title:\" is no keyword, as keywords are written in capitals: "
         "the line runs as a command line of entry 1\n"
         "KOBRI.DAT:4: warning: \"maintitle:\" is no keyword, as keywords are written in "
         "capitals: the line runs as a command line of entry 1\n"
         "KOBRI.DAT: 0 errors, 2 warnings\n", 1},
        {"MAINTITLE: after the first entry", file_of({"TITLE:WT:One", "  MAINTITLE:Late", "ls"}),
         "KOBRI.DAT:2: warning: MAINTITLE: after the first entry is ignored: put it before the "
         "first TITLE: line\nKOBRI.DAT: 0 errors, 1 warning\n", 1},
        {"only the first unset name of a parameter line",
         file_of({"TITLE:WT:One", "&cp %home% %NOPE% %ALSO_NOT%", "cp %NOPE%", "&echo %%"}),
         "KOBRI.DAT:2: warning: entry 1: %NOPE% is not set in the environment now: it stays as "
         "written, and nothing after it on the line is expanded\n"
         "KOBRI.DAT:3: warning: entry 1: %NOPE% stays as written: only a parameter line (one "
         "that begins with &) has its %NAME% replaced (for the shell, write $NOPE)\n"
         "KOBRI.DAT:4: warning: entry 1: %% names no variable: it stays as written, and nothing "
         "after it on the line is expanded\nKOBRI.DAT: 0 errors, 3 warnings\n", 1},
        {"%NAME% in a plain line, set or not; one-letter names and %% are left alone",
         file_of({"TITLE:WT:One", "ls %HOME% %NOPE%", "date +%H%M%S", "echo 100%% done",
                  "&ls %HOME%"}),
         "KOBRI.DAT:2: warning: entry 1: %HOME% stays as written: only a parameter line (one "
         "that begins with &) has its %NAME% replaced (for the shell, write $HOME)\n"
         "KOBRI.DAT: 0 errors, 1 warning\n", 1},
        {"a colon that cuts a title, and a note written on purpose",
         file_of({"TITLE:WT:Open http://localhost:8080", "TITLE:WT:Backup at 10:30",
                  "TITLE:WT:Word processor:note", "TITLE:WT:a:b:c"}),
         "KOBRI.DAT:1: warning: entry 1: a colon cuts the title: the menu shows \"Open http\" and "
         "not \"//localhost:8080\" after it (the text after the next colon is the entry's note; "
         "a full-width \xef\xbc\x9a shows as a colon)\n"
         "KOBRI.DAT:2: warning: entry 2: a colon cuts the title: the menu shows \"Backup at 10\" "
         "and not \"30\" after it (the text after the next colon is the entry's note; a "
         "full-width \xef\xbc\x9a shows as a colon)\n"
         "KOBRI.DAT:4: warning: entry 4: a colon cuts the title: the menu shows \"a\" and not "
         "\"b:c\" after it (the text after the next colon is the entry's note; a full-width "
         "\xef\xbc\x9a shows as a colon)\nKOBRI.DAT: 0 errors, 3 warnings\n", 1},
        {"titles wider than a column of a two-column menu, left and right",
         file_of(Lines{"TITLE:WT:" + std::string(41, 'L'), "TITLE:WT:" + std::string(40, 'f')} +
                 entries(19, 3) + Lines{"TITLE:WT:\x83\x81" + std::string(44, 'R')}),
         "KOBRI.DAT:1: warning: entry 1's title is 41 columns wide, 1 more than a column of a "
         "two-column menu (40): it runs into the right column\n"
         "KOBRI.DAT:41: warning: entry 22's title is 46 columns wide, 6 more than a column of a "
         "two-column menu (40): it runs past the screen's edge and wraps\n"
         "KOBRI.DAT: 0 errors, 2 warnings\n", 1},
        {"a file that reads as EUC-JP (all its bytes form Shift-JIS characters)",
         file_of({"MAINTITLE:CN:\xa5\xe1\xa5\xcb\xa5\xe5\xa1\xbc", "TITLE:WT:\xbd\xaa\xce\xbb",
                  "ls", "TITLE:WT:\xa5\xc7\xa5\xa3\xa5\xb9\xa5\xaf", "df"}),
         "KOBRI.DAT:1: warning: the text reads as EUC-JP, which the menu shows as other "
         "characters: convert the file with iconv -f EUC-JP -t UTF-8\n"
         "KOBRI.DAT: 0 errors, 1 warning\n", 1},
        {"Shift-JIS kana read as no EUC-JP, whatever follows",
         file_of({"TITLE:WT:\x83\x81\x83\x6a\x83\x85\x81\x5b", "TITLE:WT:\xa5\xa4\xa5\xa4"}),
         "KOBRI.DAT: 0 errors, 0 warnings\n", 0},
        {"half-width katakana alone read as no EUC-JP text",
         file_of({"TITLE:WT:\xd2\xc6\xad\xb0", "ls"}), "KOBRI.DAT: 0 errors, 0 warnings\n", 0},
        {"wide titles in a one-column menu are no problem",
         file_of(Lines{"TITLE:WT:" + std::string(51, 'w')} + entries(19)),
         "KOBRI.DAT: 0 errors, 0 warnings\n", 0},
        {"no entry", file_of({"just text", "MAINTITLE:Menu"}),
         "KOBRI.DAT: error: no entry: the file has no TITLE: line [error 02]\n"
         "KOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"41 entries", file_of(entries(45)),
         "KOBRI.DAT:81: error: more than 40 entries (45 in all) [error 03: 45, max 40]\n"
         "KOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"the first long title and the longest one",
         file_of(entries(1) + Lines{"TITLE:WT:" + std::string(55, 'b'), "ls"} + entries(1, 3) +
                 Lines{"TITLE:WT:" + Long60}),
         "KOBRI.DAT:3: error: the title of entry 2 is 55 bytes long after its colour field, at "
         "most 51 [error 04: 61, max 51, entry 4]\nKOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"31 command lines", file_of(entries(1) + Lines{"TITLE:WT:Two"} + Lines(33, "ls")),
         "KOBRI.DAT:34: error: entry 2 has more than 30 command lines [error 05: 33, max 30, "
         "entry 2]\nKOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"a long command line", file_of({"TITLE:WT:One", "ls", Long41}),
         "KOBRI.DAT:3: error: a command line of entry 1 is 41 bytes long, at most 40 [error 06: "
         "42, max 41, entry 1]\nKOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"the main title that counts is the last",
         file_of({"MAINTITLE:" + Long60, "MAINTITLE:CN:" + std::string(38, 'm'), "TITLE:WT:A"}),
         "KOBRI.DAT:2: error: the main title is 38 bytes long, at most 37 [error 11: 39, max 38]\n"
         "KOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"lines counted by their LF: a long line, a NUL, a lone CR",
         std::string(600, '#') + "\r\n" + std::string("x\0y\r\n", 5) + "a\rb\r\n" +
             file_of({"TITLE:WT:One", Long41}),
         "KOBRI.DAT:5: error: a command line of entry 1 is 41 bytes long, at most 40 [error 06: "
         "42, max 41, entry 1]\nKOBRI.DAT: 1 error, 0 warnings\n", 2},
        {"warnings and errors in one file",
         file_of({"TITLE:gr:One", Long41, "TITLE:WT:" + Long60}),
         "KOBRI.DAT:1: warning: entry 1: \"gr\" is not a colour code, so the entry is drawn in "
         "the colour before it (the codes are BK RD GR YL BL MG CN WT, KS RS GS YS BS MS CS WS "
         "and BN, in capitals)\n"
         "KOBRI.DAT:2: error: a command line of entry 1 is 41 bytes long, at most 40 [error 06: "
         "42, max 41, entry 1]\n"
         "KOBRI.DAT:3: error: the title of entry 2 is 60 bytes long after its colour field, at "
         "most 51 [error 04: 61, max 51, entry 2]\nKOBRI.DAT: 2 errors, 1 warning\n", 2},
        {"errors and warnings mixed, in line order",
         file_of(Lines{"TITLE:gr:One", "&ls %NOPE%", "TITLE:WT:" + std::string(52, 't'), "ls"} +
                 entries(39) + Lines{"TITLE:Disk"}),
         "KOBRI.DAT:1: warning: entry 1: \"gr\" is not a colour code, so the entry is drawn in "
         "the colour before it (the codes are BK RD GR YL BL MG CN WT, KS RS GS YS BS MS CS WS "
         "and BN, in capitals)\n"
         "KOBRI.DAT:2: warning: entry 1: %NOPE% is not set in the environment now: it stays as "
         "written, and nothing after it on the line is expanded\n"
         "KOBRI.DAT:3: error: the title of entry 2 is 52 bytes long after its colour field, at "
         "most 51 [error 04: 53, max 51, entry 2]\n"
         "KOBRI.DAT:3: warning: entry 2's title is 51 columns wide, 11 more than a column of a "
         "two-column menu (40): it runs into the right column\n"
         "KOBRI.DAT:81: error: more than 40 entries (42 in all) [error 03: 42, max 40]\n"
         "KOBRI.DAT:83: warning: entry 42 has no colour code: \"Disk\" stands in the colour field, "
         "so the entry is shown blank (write TITLE:WT:Disk, say)\n"
         "KOBRI.DAT: 2 errors, 4 warnings\n", 2},
    };
    for (const CheckCase &c : cases) {
        // Puts the case's description into a failure message, as the expectations below are the
        // same lines for all cases.
        SCOPED_TRACE(c.what);
        TestMachine &m = machine_with(c.file);
        // HOME is the variable the cases count on as set, also when written %home%. NOPE and
        // ALSO_NOT are left unset on purpose, so that the line with all three is warned about at
        // %NOPE%, the first name that fails.
        m.env["HOME"] = "/home/user";
        EXPECT_EQ(check(), c.status);
        EXPECT_EQ(m.handles[1], c.report);
        // Findings about a menu file belong to the report on handle 1, even when they are errors.
        EXPECT_EQ(m.handles[2], "");
    }
}

// An entry whose cds leave it where no MENU.BAT brings the menu back: the
// warning stands at the cd that leaves for good. Entries that come back,
// go into a submenu with a MENU.BAT of its own, cd only within a joined
// line, or cd by a word that cannot be followed are let be.
TEST(MenuCheck, AnEntryThatCdsAwayForGoodIsNamedAtItsCd)
{
    TestMachine &m = machine_with(file_of({
        "TITLE:WT:Away", "cd ~/proj", "git log",                   // 1-3: warned at 2
        "TITLE:WT:Back", "cd ~/proj", "ls", "cd -",                // 4-7
        "TITLE:WT:Sub", "cd tools", "call MENU.BAT", "cd ..",      // 8-11
        "TITLE:WT:Chain", "cd tools", "MENU.BAT",                  // 12-14: tools has one
        "TITLE:WT:Joined", "cd src && make", "make; CD ..",        // 15-17
        "TITLE:WT:Unknown", "cd $PROJ", "&cd %HOME%",               // 18-20
        "TITLE:WT:Nested", "cd /srv", "cd data/../logs", "ls",     // 21-24: warned at 23
        "TITLE:WT:Up", "CD..",                                     // 25-26: warned at 26
        "TITLE:WT:Home", "cd", "cd -",                             // 27-29
        "TITLE:WT:Refused", "cd a b",                              // 30-31
    }));
    // Needed to follow ~: the first warning names /home/user/proj, which is cd ~/proj with this
    // value put in.
    m.env["HOME"] = "/home/user";
    // Chain ends inside tools and is let be because of this file. There is none beside KOBRI.DAT,
    // yet entries that come back to the menu's own directory are not warned about.
    m.files["TOOLS/MENU.BAT"] = "KOBRI /DOSV\r\n";
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(m.handles[1],
              "KOBRI.DAT:2: warning: entry 1: this cd leaves the menu's directory for /home/user/proj, "
              "and no later line of the entry comes back: the MENU.BAT line that brings the menu back "
              "finds no MENU.BAT there, so choosing the entry ends the cycle (end the entry with a cd "
              "back to the menu's directory)\n"
              "KOBRI.DAT:23: warning: entry 7: this cd leaves the menu's directory for /srv/logs, "
              "and no later line of the entry comes back: the MENU.BAT line that brings the menu back "
              "finds no MENU.BAT there, so choosing the entry ends the cycle (end the entry with a cd "
              "back to the menu's directory)\n"
              "KOBRI.DAT:26: warning: entry 8: this cd leaves the menu's directory for .., "
              "and no later line of the entry comes back: the MENU.BAT line that brings the menu back "
              "finds no MENU.BAT there, so choosing the entry ends the cycle (end the entry with a cd "
              "back to the menu's directory)\n"
              "KOBRI.DAT: 0 errors, 3 warnings\n");
}

// A file that cannot be opened gets the same form of report as one with a broken limit: an error
// line, a summary with one error, and status 2. There is no line number, since nothing was read.
TEST(MenuCheck, AFileThatCannotBeReadIsAnError)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        // Tells a file that exists but refuses to open from one that is not there. Both must end
        // in the same message.
        bool unopenable;
        // Differs from the argument only when the name holds control bytes. In the last case the
        // ESC and the LF each become one ?, so the name can neither steer the terminal nor split
        // the report line.
        std::string shown;   // the name as the report shows it
    };
    const Case cases[] = {
        {"no KOBRI.DAT", {}, false, "KOBRI.DAT"},
        {"a named file that is missing", {"menus/OTHER.DAT"}, false, "menus/OTHER.DAT"},
        {"an unopenable file", {}, true, "KOBRI.DAT"},
        {"control bytes of a name are shown as ?", {"A\x1b[2J\n.DAT"}, false, "A?[2J?.DAT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine &m = use_test_machine();
        reset_run_state();
        if (c.unopenable) {
            // The file is given good contents first, so that the error can come only from the
            // refusal to open it and not from a missing file.
            m.files["KOBRI.DAT"] = file_of(entries(1));
            m.unopenable.insert("KOBRI.DAT");
        }
        EXPECT_EQ(check(c.args), 2);
        EXPECT_EQ(m.handles[1], c.shown + ": error: cannot be opened for reading [error 01]\n" +
                                    c.shown + ": 1 error, 0 warnings\n");
    }
}

// Three runs: one named file in place of the default, several files in one call, and a refused
// option. The first machine has no KOBRI.DAT at all, so a status of 1 there also shows that the
// default file is not looked for once a name is given.
TEST(MenuCheck, EveryNamedFileIsCheckedInTurnAndOptionsAreRefused)
{
    TestMachine &m = use_test_machine();
    reset_run_state();
    m.files["OTHER.DAT"] = file_of({"TITLE:gr:One"});
    m.files["-DASH.DAT"] = file_of(entries(1));
    EXPECT_EQ(check({"other.dat"}), 1);
    // Twelve characters are just "other.dat:1:", the name as typed and not the stored OTHER.DAT.
    EXPECT_EQ(m.handles[1].substr(0, 12), "other.dat:1:");

    // Each file by the name given, one summary each; the worst status.
    TestMachine &again = machine_with(file_of(entries(1)));
    again.files["OTHER.DAT"] = file_of({"TITLE:gr:One"});
    again.files["-DASH.DAT"] = file_of(entries(1));
    // The four files end in 0, 0, 2 and 1 in that order. The result must be the highest of them,
    // not that of the last file, and the missing third file must not keep the fourth from being
    // checked.
    EXPECT_EQ(check({"--", "KOBRI.DAT", "-dash.dat", "NONE.DAT", "OTHER.DAT"}), 2);
    const std::string &out = again.handles[1];
    // Searched for as one piece, which proves the order of the files and that no other line stands
    // between their reports.
    EXPECT_NE(out.find("KOBRI.DAT: 0 errors, 0 warnings\n-dash.dat: 0 errors, 0 warnings\n"
                       "NONE.DAT: error: cannot be opened for reading [error 01]\n"
                       "NONE.DAT: 1 error, 0 warnings\nOTHER.DAT:1: warning"),
              std::string::npos) << out;
    EXPECT_NE(out.find("OTHER.DAT: 0 errors, 1 warning\n"), std::string::npos) << out;
    EXPECT_EQ(again.handles[2], "");

    // A name that begins with '-' before "--" is an unknown option: nothing
    // is checked.
    TestMachine &refused = machine_with(file_of(entries(1)));
    // The good file comes before the bad option, so the empty report shows that the options are
    // looked at before the first file is checked.
    EXPECT_EQ(check({"KOBRI.DAT", "-x"}), STATUS_USAGE);
    EXPECT_EQ(refused.handles[1], "");
    EXPECT_EQ(refused.handles[2], "kobri: --check: unknown option '-x' (write -- before a file "
                                  "whose name begins with '-')\n");
}

// The MENU.BAT beside the menu: a first line that kobri writes back with
// another length sends the first cycle to the wrong place.
TEST(MenuCheck, TheFirstLineOfMenuBatBesideTheMenu)
{
    struct Case {
        const char *what;
        std::string first_line;
        std::string warnings;   // the report lines on MENU.BAT
    };
    const Case cases[] = {
        {"as kobri writes it", "KOBRI /DOSV", ""},
        {"small letters and no switch are read as written", "kobri /pc98", ""},
        {"no switch", "KOBRI", ""},
        {"an extra blank",
         "KOBRI  /DOSV",
         "MENU.BAT:1: warning: the first line \"KOBRI  /DOSV\" is 12 bytes long, and kobri writes "
         "it back as \"KOBRI /DOSV\" (11): kobri-shell reads on after it all the same, but DOS, or "
         "an interpreter reading on in a MENU.BAT that kobri wrote when run alone, runs \"cho "
         "off\" instead of the line after it (write the line as kobri does)\n"},
        {"an unknown switch of the same length", "KOBRI /dos",
         "MENU.BAT:1: warning: \"/dos\" is none of the switches /FM11 /FM16 /FMR /FMT /PC98 "
         "/DOSV: the menu runs with the keys and colours of /FMT and writes its first line as "
         "\"KOBRI /FMT\"\n"},
        {"an unknown switch of another length", "KOBRI /PC-98",
         "MENU.BAT:1: warning: \"/PC-98\" is none of the switches /FM11 /FM16 /FMR /FMT /PC98 "
         "/DOSV: the menu runs with the keys and colours of /FMT and writes its first line as "
         "\"KOBRI /FMT\"\n"
         "MENU.BAT:1: warning: the first line \"KOBRI /PC-98\" is 12 bytes long, and kobri writes "
         "it back as \"KOBRI /FMT\" (10): kobri-shell reads on after it all the same, but DOS, or "
         "an interpreter reading on in a MENU.BAT that kobri wrote when run alone, runs \"ho "
         "off\" instead of the line after it (write the line as kobri does)\n"},
        {"no KOBRI line", "rem menu",
         "MENU.BAT:1: warning: the first line \"rem menu\" does not start kobri: kobri writes the "
         "file anew with a first line of its own, and the command interpreter then goes on at a "
         "wrong place\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine &m = machine_with(file_of(entries(1)));
        // The second line must stay "echo off", as the tails quoted in the expected warnings are
        // cut from it.
        m.files["MENU.BAT"] = c.first_line + "\r\necho off\r\n";
        // The first warning starts the string and has no line break before it, so a "\nMENU" can
        // only be the start of a second one. No case expects more than two.
        int warnings = c.warnings.empty() ? 0 : c.warnings.find("\nMENU") == std::string::npos ? 1 : 2;
        EXPECT_EQ(check(), warnings > 0 ? 1 : 0);
        // Findings about MENU.BAT come before the summary of KOBRI.DAT and are counted in it. The
        // wording is singular for exactly 1, so 0 takes "warnings" too.
        EXPECT_EQ(m.handles[1], c.warnings + "KOBRI.DAT: 0 errors, " + std::to_string(warnings) +
                                    (warnings == 1 ? " warning\n" : " warnings\n"));
    }
}

// The check writes to the output handle only: no console byte, no key read,
// no cursor or key-definition service, and no file written or changed.
TEST(MenuCheck, DrawsNothingReadsNoKeyAndWritesNoFile)
{
    // Has both warnings and errors, so that the paths that report them run as well: a colour in
    // small letters, a 45-byte command line, an unset name and, with the 45 entries added, 46
    // entries in all.
    const std::string file = file_of({"TITLE:gr:One", std::string(45, 'x'), "&ls %NOPE%"}) +
                             file_of(entries(45));
    TestMachine &m = machine_with(file);
    // Three keys and a byte of type-ahead lie ready, so a check that read input would find some
    // and use it up. The counts below must find them untouched.
    m.type("\r1\r");
    m.typeahead = "2";
    EXPECT_EQ(check(), 2);
    EXPECT_NE(m.handles[1], "");
    // Without this the loop would pass on an empty list and prove nothing. ASSERT ends the test
    // here, as the checks after it would say little.
    ASSERT_FALSE(m.calls.empty());
    for (const ServiceCall &call : m.calls) {
        EXPECT_EQ(call.interrupt, INT_DOS);
        // The high byte of AX is the DOS function number, and 40h is the write to a handle. Any
        // other service in the machine's list of calls fails the test.
        EXPECT_EQ(call.in.ax >> 8, 0x40);
    }
    EXPECT_EQ(m.output, "");
    EXPECT_EQ(m.keys.size(), 3u);
    EXPECT_EQ(m.typeahead, "2");
    // Still the one file put there at the start, so none was added or removed. The next line holds
    // its bytes against the original.
    EXPECT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.file("KOBRI.DAT"), file);
    EXPECT_FALSE(m.has_file("MENU.BAT"));
}

// ---------------------------------------------------------------------------
// The check in step with the run: the errors of the check are exactly the
// messages that stop the run, with their figures, in their order.

// The message line of show_error for the figures of a check's [error ...].
static std::string screen_line(int code, int value, int maximum, int entry)
{
    const char *text = ErrorMessages[code];
    // The messages end in '$', the end mark of DOS strings, which is not shown. The code must be
    // one whose message has that mark, or strchr would return null.
    std::string line(text, std::strchr(text, '$') - text);
    // Zero means that the report gave no figure. Errors such as "no entry" have neither figures
    // nor an entry number, and the one for too many entries has figures only.
    if (value != 0)
        line += std::to_string(value) + FigureMaximum + std::to_string(maximum);
    if (entry != 0)
        line += FigureEntry + std::to_string(entry) + FigureOrdinal;
    return line + "\r\n";
}

// The run's message lines that the check's report announces, and the
// number of the last one (0 when the report has none).
// The report is in line order and the run shows its messages in the order
// of its checks, which is that of their numbers.
static std::string announced_lines(const std::string &report, int *last)
{
    std::vector<std::vector<int>> figures;
    size_t at = 0;
    while ((at = report.find("[error ", at)) != std::string::npos) {
        // Set back to zero for each error, because sscanf stops at the first mismatch and leaves
        // the rest alone: "[error 02]" fills the code only, and "[error 03: 45, max 40]" leaves
        // entry at 0.
        int code = 0, value = 0, maximum = 0, entry = 0;
        const char *p = report.c_str() + at;
        std::sscanf(p, "[error %d: %d, max %d, entry %d]", &code, &value, &maximum, &entry);
        figures.push_back({code, value, maximum, entry});
        // Steps past the start of this match, or find would return the same place for ever.
        at++;
    }
    std::stable_sort(figures.begin(), figures.end(),
                     [](const std::vector<int> &a, const std::vector<int> &b) { return a[0] < b[0]; });
    std::string lines;
    *last = 0;
    for (const std::vector<int> &f : figures) {
        lines += screen_line(f[0], f[1], f[2], f[3]);
        *last = f[0];
    }
    return lines;
}

// Goes on one byte after each match, so overlapping matches would count too. The message start it
// is used with cannot overlap itself.
static size_t count_of(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// Gives the same bytes first to the check and then to the run, each on a fresh machine. The
// check's report is turned into the message lines the run should show, and the run's output, error
// code and exit status are held against them. A limit changed on one side only fails here.
TEST(MenuCheck, ReportsAnErrorExactlyWhenTheRunStopsWithIt)
{
    const std::string Error = "\xb4\xd7\xb0";   // "ｴﾗｰ", the start of every message
    struct Case {
        const char *what;
        std::string file;
        long read_fails_at = -1;   // the byte where a read of the file fails
    };
    // The first case sits exactly on every limit: a main title of 37, a title of 51, 30 lines of
    // 40 bytes and 40 entries, so neither side may object. Those after it go past the limits one
    // at a time, then all at once. 40000 command lines are more than a signed 16-bit count can
    // hold. In the last case the long title lies within the first 71 bytes, well before the
    // failure at byte 300, and must still not be reported.
    const Case cases[] = {
        {"every limit at its edge", file_of(Lines{"MAINTITLE:" + std::string(37, 'm'),
                                             "TITLE:WT:" + std::string(51, 't')} +
                                            Lines(30, std::string(40, 'c')) + entries(39))},
        {"no entry", file_of({"MAINTITLE:Menu"})},
        {"41 entries", file_of(entries(41))},
        {"a title of 52", file_of({"TITLE:WT:" + std::string(52, 't'), "ls"})},
        {"31 lines", file_of(Lines{"TITLE:WT:A"} + Lines(31, "ls"))},
        {"a command line of 41", file_of({"TITLE:WT:A", std::string(41, 'c')})},
        {"a main title of 38", file_of({"MAINTITLE:CN:" + std::string(38, 'm'), "TITLE:WT:A"})},
        {"counts beyond 32767", file_of(Lines{"TITLE:WT:A"} + Lines(40000, "ls"))},
        {"every limit broken", file_of(Lines{"MAINTITLE:" + std::string(40, 'm'),
                                        "TITLE:WT:" + std::string(60, 't')} +
                                       Lines(31, std::string(41, 'c')) + entries(40))},
        {"with warnings only", file_of({"TITLE:gr:A", "title:x", "&%NOPE%"})},
        {"with the warnings of what shows or runs otherwise",
         file_of(Lines{"TITLE:WT:Open http://localhost:8080", "ls %HOME%",
                       "TITLE:WT:" + std::string(45, 'w')} + entries(20))},
        // The run stops with error 01 alone: the lines read before the
        // failure hold no entry, and that is no limit of the file's.
        {"a read that fails before the first entry", file_of(Lines{"# menu"} + entries(1)), 4},
        {"a read that fails after the limits are broken",
         file_of(Lines{"TITLE:WT:" + std::string(60, 't')} + entries(41)), 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine &checked = machine_with(c.file);
        checked.read_fails_at = c.read_fails_at;
        int status = check();
        int last = 0;
        // Worked out before the next machine_with sets up the machine for the run.
        std::string expected = announced_lines(checked.handles[1], &last);
        // Status 2 and an error with its number in brackets must go together. One without the
        // other would leave the run with nothing to be compared to.
        EXPECT_EQ(status == 2, last != 0);

        TestMachine &ran = machine_with(c.file);
        ran.read_fails_at = c.read_fails_at;
        ran.type("\r\r");   // the entry, and a parameter line accepted
        int exit_code = call_with_words(run_kobri, {"kobri", "/FMT"});
        // The run keeps the number of its last message in ErrorCode, which is the highest number
        // announced, or 0 when there is none.
        EXPECT_EQ(ErrorCode, last);
        // A run stopped by errors exits with 99. One that gets through exits with 1 here, after
        // the typed keys have chosen the first entry.
        EXPECT_EQ(exit_code, last != 0 ? 99 : 1);
        // The count catches a message that the run shows and the check does not announce. The
        // search below could not: it finds the announced lines even with others around them, and
        // with none announced it looks for an empty string, which is found in any output.
        EXPECT_EQ(count_of(ran.output, Error), count_of(expected, Error));
        // The announced lines must stand together and in this order, figures included.
        EXPECT_NE(ran.output.find(expected), std::string::npos)
            << "the run shows other messages than the check announces";
    }
}
