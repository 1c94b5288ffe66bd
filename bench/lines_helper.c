// The program lines_bench runs, under `movri-vsp-ctl run --lines` and without
// supervision, on the pair whose links are in MOVRI_VSP_BENCH_A and _B. It
// opens both sides itself, so one clock (CLOCK_MONOTONIC) stamps both, and
// prints what it measured as "key value" lines (microseconds, MiB/s, counts).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static void die(const char* what) {
  fprintf(stderr, "lines_helper: %s: %s\n", what, strerror(errno));
  exit(2);
}

static int open_side(const char* variable) {
  const char* link = getenv(variable);
  if (!link) {
    errno = ENOENT;
    die(variable);
  }
  int fd = open(link, O_RDWR | O_NOCTTY);
  if (fd < 0) die(link);
  struct termios t;
  if (tcgetattr(fd, &t) != 0) die("tcgetattr");
  cfmakeraw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) die("tcsetattr");
  return fd;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

// Median and 99th percentile of n samples (sorted in place).
static void report(const char* key, double* samples, int n) {
  qsort(samples, n, sizeof *samples, by_value);
  printf("%s_median %.3f\n%s_p99 %.3f\n%s_max %.3f\n", key, samples[n / 2], key, samples[n * 99 / 100], key,
         samples[n - 1]);
}

// Each call timed alone: a trapped call's cost is per call, not per batch.
static void time_ioctl(const char* key, int fd, unsigned long request, int n) {
  double* samples = malloc(n * sizeof *samples);
  int bits = 0;
  for (int i = 0; i < n; ++i) {
    double begin = now_us();
    ioctl(fd, request, &bits);  // ENOTTY (a pseudo-terminal without supervision) is the kernel's answer too
    samples[i] = now_us() - begin;
  }
  report(key, samples, n);
  free(samples);
}

static int ioctls(int n) {
  int a = open_side("MOVRI_VSP_BENCH_A");
  int other_master, other;  // another terminal: trapped TCGETS that goes on to the kernel
  if (openpty(&other_master, &other, NULL, NULL, NULL) != 0) die("openpty");
  time_ioctl("tiocmget_pair", a, TIOCMGET, n);
  time_ioctl("tiocinq_pair", a, TIOCINQ, n);  // never trapped: the kernel's own round trip
  time_ioctl("tcgets_other", other, TCGETS, n);
  return 0;
}

struct stream {
  int fd;
  size_t size;
};

static unsigned char pattern(size_t i) { return (unsigned char)(i * 31 + (i >> 13)); }

static void* write_stream(void* arg) {
  struct stream* s = arg;
  static unsigned char block[65536];
  for (size_t done = 0; done < s->size;) {
    size_t len = s->size - done < sizeof block ? s->size - done : sizeof block;
    for (size_t i = 0; i < len; ++i) block[i] = pattern(done + i);
    for (size_t put = 0; put < len;) {
      ssize_t w = write(s->fd, block + put, len - put);
      if (w < 0) die("write");
      put += w;
    }
    done += len;
  }
  return NULL;
}

static void exact(int fd, void* data, size_t size, int writing) {
  for (size_t done = 0; done < size;) {
    ssize_t r = writing ? write(fd, (char*)data + done, size - done) : read(fd, (char*)data + done, size - done);
    if (r <= 0) die(writing ? "write" : "read");
    done += r;
  }
}

static int flow(size_t mib, int rounds) {
  int a = open_side("MOVRI_VSP_BENCH_A"), b = open_side("MOVRI_VSP_BENCH_B");
  struct stream s = {a, mib << 20};
  pthread_t writer;
  double begin = now_us();
  pthread_create(&writer, NULL, write_stream, &s);
  static unsigned char buffer[65536];
  for (size_t got = 0; got < s.size;) {
    ssize_t r = read(b, buffer, sizeof buffer);
    if (r <= 0) die("read");
    for (ssize_t i = 0; i < r; ++i)
      if (buffer[i] != pattern(got + i)) {
        fprintf(stderr, "lines_helper: byte %zu differs\n", got + i);
        exit(2);
      }
    got += r;
  }
  printf("throughput_mibs %.1f\n", mib / ((now_us() - begin) / 1e6));
  pthread_join(writer, NULL);

  double* samples = malloc(rounds * sizeof *samples);
  for (int i = 0; i < rounds; ++i) {
    char c = (char)i;
    double start = now_us();
    exact(a, &c, 1, 1);
    exact(b, &c, 1, 0);
    exact(b, &c, 1, 1);
    exact(a, &c, 1, 0);
    samples[i] = now_us() - start;
  }
  report("round_trip", samples, rounds);
  return 0;
}

// Side B waits with TIOCMIWAIT and stamps what it sees; side A stamps each
// change just before its ioctl, so a delay includes the trapped call itself.
struct watch {
  int fd;
  int count;
  double* seen;
  int* state;
};

static void* watch_b(void* arg) {
  struct watch* w = arg;
  for (int i = 0; i < w->count; ++i) {
    if (ioctl(w->fd, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_CD) != 0) die("TIOCMIWAIT");
    int bits = 0;
    if (ioctl(w->fd, TIOCMGET, &bits) != 0) die("TIOCMGET at B");
    w->seen[i] = now_us();
    w->state[i] = bits;
  }
  return NULL;
}

// The esptool-like sequence: one line at a time, 100 ms between changes
// (DTR on, RTS on, DTR off, RTS off, and again); with wait_ms 20, DTR alone
// toggled to time TIOCMIWAIT's wake-up.
static int lines(int changes, int wait_ms, int both) {
  int a = open_side("MOVRI_VSP_BENCH_A"), b = open_side("MOVRI_VSP_BENCH_B");
  int clear = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(a, TIOCMBIC, &clear) != 0) die("TIOCMBIC");
  double* made = calloc(changes, sizeof *made);
  struct watch w = {b, changes, calloc(changes, sizeof(double)), calloc(changes, sizeof(int))};
  int* expect = calloc(changes, sizeof *expect);
  // The watcher is a process of its own, so that its waits and the changes
  // it times never share one process's scheduling.
  int results[2];
  if (pipe(results) != 0) die("pipe");
  pid_t watcher = fork();
  if (watcher == 0) {
    watch_b(&w);
    exact(results[1], w.seen, changes * sizeof(double), 1);
    exact(results[1], w.state, changes * sizeof(int), 1);
    _exit(0);
  }
  int out = 0;
  for (int i = 0; i < changes; ++i) {
    struct timespec pause = {0, wait_ms * 1000000L};
    nanosleep(&pause, NULL);  // also lets B be back in TIOCMIWAIT
    int line = (!both || i % 2 == 0) ? TIOCM_DTR : TIOCM_RTS;
    int on = !(out & line);
    made[i] = now_us();
    if (ioctl(a, on ? TIOCMBIS : TIOCMBIC, &line) != 0) die("TIOCMBIS/BIC");
    out ^= line;
    expect[i] = ((out & TIOCM_DTR) ? TIOCM_DSR | TIOCM_CD : 0) | ((out & TIOCM_RTS) ? TIOCM_CTS : 0);
  }
  exact(results[0], w.seen, changes * sizeof(double), 0);
  exact(results[0], w.state, changes * sizeof(int), 0);
  waitpid(watcher, NULL, 0);
  int wrong = 0, over = 0;
  double* delays = calloc(changes, sizeof *delays);
  for (int i = 0; i < changes; ++i) {
    delays[i] = w.seen[i] - made[i];
    if ((w.state[i] & (TIOCM_DSR | TIOCM_CD | TIOCM_CTS)) != expect[i]) ++wrong;
    if (delays[i] > (both ? 2000 : 10000)) ++over;
  }
  report(both ? "esptool_delay" : "miwait_wake", delays, changes);
  printf("%s_wrong_state %d\n%s_over_goal %d\n", both ? "esptool" : "miwait", wrong, both ? "esptool" : "miwait", over);
  return 0;
}

int main(int argc, char** argv) {
  alarm(120);  // a lost wake-up ends the run instead of hanging the benchmark
  if (argc == 3 && strcmp(argv[1], "ioctl") == 0) return ioctls(atoi(argv[2]));
  if (argc == 4 && strcmp(argv[1], "flow") == 0) return flow(atoi(argv[2]), atoi(argv[3]));
  if (argc == 3 && strcmp(argv[1], "miwait") == 0) return lines(atoi(argv[2]), 20, 0);
  if (argc == 3 && strcmp(argv[1], "esptool") == 0) return lines(atoi(argv[2]), 100, 1);
  fprintf(stderr, "usage: lines_helper ioctl N | flow MIB ROUNDS | miwait N | esptool N\n");
  return 2;
}
