// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the programs of a line run: counts the calls of malloc,
// calloc and realloc of every torva32-cli process and appends
// "PID COUNT" to the file $TORVA32_ALLOC_LOG when the process ends.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);

static atomic_ulong calls;

void* malloc(size_t n)
{
    atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size)
{
    atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n)
{
    atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
    return __libc_realloc(p, n);
}

__attribute__((destructor)) static void report(void)
{
    char comm[32] = {0};
    int fd = open("/proc/self/comm", O_RDONLY);
    if (fd < 0) return;
    ssize_t n = read(fd, comm, sizeof comm - 1);
    close(fd);
    if (n <= 0 || strncmp(comm, "torva32-cli", 11) != 0) return;
    const char* path = getenv("TORVA32_ALLOC_LOG");
    if (!path) return;
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return;
    char line[64];
    int len = snprintf(line, sizeof line, "%d %lu\n", (int)getpid(), atomic_load(&calls));
    if (len > 0) (void)!write(fd, line, (size_t)len);
    close(fd);
}
