/* Runs a command RUNS times after one warm-up run, with standard output to
 * OUT, and prints the median wall time in nanoseconds and the largest peak
 * resident set in KiB:  runner RUNS OUT command [args...]
 * Being a small C program, it neither adds to the times nor lends the child
 * a large resident set of its own. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long nowNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static long long runOnce(char** argv, const char* out, long* peakKib)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    long long start = nowNs();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(1);
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    long long elapsed = nowNs() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(1);
    }
    if (usage.ru_maxrss > *peakKib)
        *peakKib = usage.ru_maxrss;
    return elapsed;
}

static int byValue(const void* a, const void* b)
{
    long long x = *(const long long*)a, y = *(const long long*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s RUNS OUT command [args...]\n", argv[0]);
        return 1;
    }
    int runs = atoi(argv[1]);
    long long times[1000];
    long peakKib = 0;
    if (runs < 1 || runs > 1000)
        return 1;
    long ignored = 0;
    runOnce(argv + 3, argv[2], &ignored);
    for (int i = 0; i < runs; i++)
        times[i] = runOnce(argv + 3, argv[2], &peakKib);
    qsort(times, (size_t)runs, sizeof times[0], byValue);
    printf("%lld %ld\n", times[runs / 2], peakKib);
    return 0;
}
