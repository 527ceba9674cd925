/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * Preloaded by torva32-emulator into the command it runs, next to the
 * umockdev preload. That preload ends every ioctl it forwards to the test
 * bed with usleep(0), to let other threads of the command at the device's
 * socket. A zero sleep still arms a timer, and on a virtual machine the
 * timer interrupt is the dearest step of the whole round trip. Here a sleep
 * of zero yields the CPU, which is what the caller asked for; every other
 * sleep goes to the C library as before.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <unistd.h>

int usleep(useconds_t usec)
{
    static int (*next)(useconds_t);
    if (usec == 0) {
        sched_yield();
        return 0;
    }
    int (*fn)(useconds_t) = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
    if (!fn) {
        fn = (int (*)(useconds_t))dlsym(RTLD_NEXT, "usleep");
        if (!fn) {
            errno = ENOSYS;
            return -1;
        }
        __atomic_store_n(&next, fn, __ATOMIC_RELEASE);
    }
    return fn(usec);
}
