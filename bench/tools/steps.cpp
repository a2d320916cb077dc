// Runs a program one instruction at a time and writes the offset within the
// program file of every instruction it executed, once each, in hexadecimal,
// one per line, into FILE. Only the first process is followed, and only
// instructions in the mappings of its own file (not the vDSO's). Native
// runs, unlike those under an emulator, see the processor's own choice of
// string functions and the start-up's work on the vDSO.
//
//   kobri-steps FILE PROGRAM [ARGUMENT...]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

struct Mapping {
    unsigned long start;
    unsigned long end;
    unsigned long offset;
};

// The executable mappings of the file that pid runs.
static std::vector<Mapping> file_mappings(pid_t pid)
{
    std::vector<Mapping> out;
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/exe", static_cast<int>(pid));
    char exe[4096];
    ssize_t n = readlink(name, exe, sizeof exe - 1);
    if (n <= 0)
        return out;
    exe[n] = '\0';
    std::snprintf(name, sizeof name, "/proc/%d/maps", static_cast<int>(pid));
    FILE *f = std::fopen(name, "r");
    if (f == nullptr)
        return out;
    char line[4608];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        Mapping m;
        char perm[8];
        if (std::sscanf(line, "%lx-%lx %7s %lx", &m.start, &m.end, perm, &m.offset) != 4)
            continue;
        line[std::strcspn(line, "\n")] = '\0';
        const char *path = std::strchr(line, '/');
        if (perm[2] == 'x' && path != nullptr && std::strcmp(path, exe) == 0)
            out.push_back(m);
    }
    std::fclose(f);
    return out;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    pid_t child = fork();
    if (child < 0)
        return 71;
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return 71;   // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(PTRACE_O_EXITKILL));
    std::vector<Mapping> maps = file_mappings(child);
    std::unordered_set<unsigned long> seen;
    int result = 0;
    int pass = 0;
    for (;;) {
        ptrace(PTRACE_SINGLESTEP, child, nullptr, reinterpret_cast<void *>(static_cast<long>(pass)));
        if (waitpid(child, &status, 0) != child)
            break;
        if (WIFEXITED(status)) {
            result = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            result = 128 + WTERMSIG(status);
            break;
        }
        pass = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0)
            continue;
        for (const Mapping &m : maps) {
            if (regs.rip >= m.start && regs.rip < m.end) {
                seen.insert(regs.rip - m.start + m.offset);
                break;
            }
        }
    }
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr)
        return 73;
    for (unsigned long a : seen)
        std::fprintf(out, "%lx\n", a);
    std::fclose(out);
    return result;
}
