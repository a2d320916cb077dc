// The floor of a whole cycle: a resident program that does what any menu
// must do between the user's Enter and the menu shown again, and nothing
// else. It writes one screen given whole in one write, puts the terminal in
// raw mode and waits for a key; on Enter it puts the terminal back, runs the
// command (fork and exec, and the wait), takes raw mode again and writes
// the screen again in one write, then waits for a key once more; on ESC it
// puts the terminal back and exits with status 99.
//
//   kobri-floor-cycle SCREEN COMMAND
#include <cstring>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    struct termios saved;
    struct termios raw;
    bool terminal = tcgetattr(0, &saved) == 0;
    raw = saved;
    cfmakeraw(&raw);
    size_t screen = std::strlen(argv[1]);
    for (;;) {
        if (terminal)
            tcsetattr(0, TCSANOW, &raw);
        if (write(1, argv[1], screen) != static_cast<ssize_t>(screen))
            return 74;
        unsigned char key;
        if (read(0, &key, 1) != 1)
            return 74;
        if (terminal)
            tcsetattr(0, TCSANOW, &saved);
        if (key == 0x1B)
            return 99;
        pid_t child = fork();
        if (child == 0) {
            execl(argv[2], argv[2], static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return 71;
    }
}
