// SPDX-License-Identifier: GPL-3.0-or-later
// The runner links the umockdev preload (see CMakeLists.txt), which wraps
// read() and write() to forward them for emulated device nodes: every call,
// on any descriptor, blocks and restores all signals around a look-up.
// The runner opens no emulated device node itself (it is the device), and
// GLib's main loop that carries every ioctl of the command reads and writes
// its wake-up descriptor several times per ioctl. These two go straight to
// the C library (or to the kernel, should the C library not be found by
// name).
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void* libcFunction(const char* name)
{
    static void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return libc ? ::dlsym(libc, name) : nullptr;
}

} // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    using Fn = ssize_t (*)(int, void*, size_t);
    static const Fn real = reinterpret_cast<Fn>(libcFunction("read"));
    if (!real) return ::syscall(SYS_read, fd, buf, count);
    return real(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count)
{
    using Fn = ssize_t (*)(int, const void*, size_t);
    static const Fn real = reinterpret_cast<Fn>(libcFunction("write"));
    if (!real) return ::syscall(SYS_write, fd, buf, count);
    return real(fd, buf, count);
}
