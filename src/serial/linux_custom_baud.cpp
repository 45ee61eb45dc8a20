// Kept apart from the termios code: <asm/termbits.h> and <termios.h> cannot share a file.
#include "serial/linux_custom_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vexlo::serial {

bool setLinuxCustomBaud(int fd, unsigned baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace vexlo::serial
