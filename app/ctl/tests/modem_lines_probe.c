/* A statically linked serial program (no libc of ours, no LD_PRELOAD could
 * reach it): asks side A's modem lines, and waits for their changes with
 * TIOCMIWAIT, saying each step on stdout for the test to follow.
 *   modem_lines_probe get PATH    prints TIOCMGET's bits in hex
 *   modem_lines_probe wait PATH   prints "waiting", then "woke" when CTS changes,
 *                                 "waiting" again, then "interrupted" on SIGUSR1 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static void noted(int signal) { (void)signal; }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int fd = open(argv[2], O_RDWR | O_NOCTTY);
  if (fd < 0) { perror("open"); return 1; }
  if (strcmp(argv[1], "get") == 0) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) { perror("TIOCMGET"); return 1; }
    printf("%x\n", bits);
    return 0;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = noted; /* no SA_RESTART: an interrupted wait says EINTR */
  sigaction(SIGUSR1, &action, NULL);
  printf("waiting\n");
  fflush(stdout);
  if (ioctl(fd, TIOCMIWAIT, TIOCM_CTS) != 0) { perror("TIOCMIWAIT"); return 1; }
  printf("woke\nwaiting\n");
  fflush(stdout);
  if (ioctl(fd, TIOCMIWAIT, TIOCM_CTS) == 0) { printf("woke without a change\n"); return 1; }
  printf(errno == EINTR ? "interrupted\n" : "failed: %s\n", strerror(errno));
  return 0;
}
