/*
 * Queries the terminal driver through ioctl and fills both outputs only once that succeeds.
 */
#include "jlinenative.h"

#include <errno.h>
#include <sys/ioctl.h>

__attribute__((visibility("default"))) int jlinenative_window_size(int fd, int* columns,
                                                                   int* lines) {
  struct winsize ws;
  if (columns == 0 || lines == 0) return EINVAL;
  /* EIO replaces an errno of 0, since returning 0 would mean success. */
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return errno != 0 ? errno : EIO;
  *columns = ws.ws_col;
  *lines = ws.ws_row;
  return 0;
}
