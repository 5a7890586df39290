// A pseudo-terminal in raw mode, for running the tool on a terminal: every
// byte written to the terminal end arrives at the controller end as written.
#ifndef VELDRAM_TESTS_RAW_TERMINAL_H
#define VELDRAM_TESTS_RAW_TERMINAL_H

#include <pty.h>
#include <termios.h>

// False when the system gives no pseudo-terminal.
inline bool openRawTerminal(int* controller, int* terminal)
{
    struct termios mode;
    if (openpty(controller, terminal, nullptr, nullptr, nullptr) != 0)
        return false;
    if (tcgetattr(*terminal, &mode) != 0)
        return false;
    cfmakeraw(&mode);
    return tcsetattr(*terminal, TCSANOW, &mode) == 0;
}

#endif
