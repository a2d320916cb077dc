// Runs a program and reports the peak resident memory of each of its
// processes as the kernel keeps it (VmHWM of /proc/PID/status), read as the
// process exits: the largest into FILE. The program's own children are
// followed. Exits with the program's status.
//
//   kobri-peak FILE PROGRAM [ARGUMENT...]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// VmHWM of pid in KiB, or -1.
static long peak_of(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/status", static_cast<int>(pid));
    FILE *f = std::fopen(name, "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kib;
}

// With KOBRI_PEAK_SMAPS set, /proc/PID/smaps of each process as it exits is
// appended to the file it names: where the resident pages lie, mapping by
// mapping, for finding what makes the peak.
static void copy_smaps(pid_t pid)
{
    const char *to = std::getenv("KOBRI_PEAK_SMAPS");
    if (to == nullptr || *to == '\0')
        return;
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/smaps", static_cast<int>(pid));
    FILE *in = std::fopen(name, "r");
    FILE *out = std::fopen(to, "a");
    if (in != nullptr && out != nullptr) {
        std::fprintf(out, "== pid %d\n", static_cast<int>(pid));
        char line[512];
        while (std::fgets(line, sizeof line, in) != nullptr)
            std::fputs(line, out);
    }
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    pid_t root = fork();
    if (root < 0)
        return 71;
    if (root == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    if (waitpid(root, &status, 0) != root || !WIFSTOPPED(status))
        return 71;
    long options = PTRACE_O_TRACEEXIT | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                   PTRACE_O_EXITKILL;
    ptrace(PTRACE_SETOPTIONS, root, nullptr, reinterpret_cast<void *>(options));
    ptrace(PTRACE_CONT, root, nullptr, nullptr);
    long most = -1;
    int result = 0;
    for (;;) {
        pid_t pid = waitpid(-1, &status, __WALL);
        if (pid < 0)
            break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (pid == root)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        int event = status >> 16;
        int signal = WSTOPSIG(status);
        if (event == PTRACE_EVENT_EXIT) {
            copy_smaps(pid);
            long kib = peak_of(pid);
            if (kib > most)
                most = kib;
            signal = 0;
        } else if (event != 0 || signal == SIGSTOP || signal == SIGTRAP) {
            signal = 0;   // a stop of the tracing itself, not one to pass on
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
    }
    FILE *out = std::fopen(argv[1], "w");
    if (out != nullptr) {
        std::fprintf(out, "%ld\n", most);
        std::fclose(out);
    }
    return result;
}
