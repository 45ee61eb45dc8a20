// Kept apart: <asm/termbits.h> (struct termios2, any baud) clashes with <termios.h>.
#include "peer_baud.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace vexlo::sim {

unsigned peerBaud(int masterFd) {
    struct termios2 settings {};
    // On a pty master the terminal settings are those of the slave end.
    if (ioctl(masterFd, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}

}  // namespace vexlo::sim
