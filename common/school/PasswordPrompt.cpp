/*
 * Reads a password line from standard input through readManagementKey; on a terminal it shows the
 * prompt on standard error and clears ECHO for the read, then restores the saved terminal
 * settings, whatever the read gave.
 */
#include "common/school/PasswordPrompt.h"

#include "common/school/ManagementKey.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace orvane::school {

std::optional<QString> readPasswordLine(const char *prompt, QString *error) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::optional<QString> line = readManagementKey(stdin, error);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    return line;
}

} // namespace orvane::school
