/* Test-only: handlers in place before the program's own code runs, as a
   sanitizer's runtime or a library loaded ahead of the program puts them,
   loaded with LD_PRELOAD beside the fake clock. EARLIER_HANDLER lists
   signal numbers ("15,2,1"); for each, a constructor installs with
   SA_SIGINFO a handler that says on standard error which signal it got and
   from which process, "earlier handler: signal 15 from process 1234", then
   ends the process with status 99, as a sanitizer ends it after its
   report. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The digits of n (at least 0) at the end of the buffer that ends at `fin`;
   returns where they start. */
static char *digits(long n, char *fin) {
  char *p = fin;
  do {
    *--p = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  return p;
}

static void say(const char *text) { write(STDERR_FILENO, text, strlen(text)); }

static void earlier(int signal, siginfo_t *info, void *context) {
  (void)context;
  char number[24] = {0}, from[24] = {0};
  say("earlier handler: signal ");
  say(digits(signal, number + sizeof number - 1));
  say(" from process ");
  say(digits(info->si_pid > 0 ? info->si_pid : 0, from + sizeof from - 1));
  say("\n");
  _exit(99);
}

__attribute__((constructor)) static void install(void) {
  const char *list = getenv("EARLIER_HANDLER");
  if (list == NULL) return;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = earlier;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  while (*list != '\0') {
    char *end = NULL;
    const long signal = strtol(list, &end, 10);
    if (end == list) return;
    sigaction((int)signal, &action, NULL);
    list = *end == ',' ? end + 1 : end;
  }
}
