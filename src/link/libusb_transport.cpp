// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/libusb_transport.h"

#include "common/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

bool LibusbApi::complete() const
{
    return init && exit && get_device_list && free_device_list && get_device_descriptor && get_bus_number &&
           get_port_numbers && open && close && set_configuration && claim_interface && control_transfer &&
           bulk_transfer;
}

namespace {
template <typename F> bool bindOne(void* library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}
} // namespace

bool bindLibusb(const char* libraryName, LibusbApi& api)
{
    api = LibusbApi{};
    // Loading an already loaded library only takes another reference; it is
    // never unloaded, since libusb may keep threads of its own.
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    LibusbApi bound;
    bool ok = bindOne(library, "libusb_init", bound.init) && bindOne(library, "libusb_exit", bound.exit) &&
              bindOne(library, "libusb_get_device_list", bound.get_device_list) &&
              bindOne(library, "libusb_free_device_list", bound.free_device_list) &&
              bindOne(library, "libusb_get_device_descriptor", bound.get_device_descriptor) &&
              bindOne(library, "libusb_get_bus_number", bound.get_bus_number) &&
              bindOne(library, "libusb_get_port_numbers", bound.get_port_numbers) &&
              bindOne(library, "libusb_open", bound.open) && bindOne(library, "libusb_close", bound.close) &&
              bindOne(library, "libusb_set_configuration", bound.set_configuration) &&
              bindOne(library, "libusb_claim_interface", bound.claim_interface) &&
              bindOne(library, "libusb_control_transfer", bound.control_transfer) &&
              bindOne(library, "libusb_bulk_transfer", bound.bulk_transfer);
    // Only the trace and the support bundle use these; older libraries may lack them.
    bindOne(library, "libusb_get_device_address", bound.get_device_address);
    bindOne(library, "libusb_get_version", bound.get_version);
    if (!ok) {
        dlclose(library);
        return false;
    }
    api = bound;
    return true;
}

LibusbTransport::LibusbTransport(std::string libraryName) : libraryName_(std::move(libraryName)) {}

LibusbTransport::LibusbTransport(const LibusbApi& api) : fixedApi_(true), api_(api) {}

LibusbTransport::~LibusbTransport()
{
    close();
    if (context_ && api_.exit) api_.exit(context_);
}

bool LibusbTransport::bind()
{
    if (!api_.complete()) {
        if (fixedApi_) return false;
        // Retried at every attempt: the library may be installed while we run.
        if (!bindLibusb(libraryName_.c_str(), api_)) return false;
    }
    if (!context_ && api_.init(&context_) != LIBUSB_SUCCESS) {
        context_ = nullptr;
        return false;
    }
    return true;
}

namespace {

std::atomic<bool> verbose{false};

} // namespace

const char* usbErrorName(int rc)
{
    switch (rc) {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
        return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
        return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
        return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    default:
        return "LIBUSB_ERROR_OTHER";
    }
}

namespace {

// The link reports a refused connection itself (cusb_def::Connent); the
// library's own step and result are details, and a time-out (the normal end
// of a long command's first read) the most detailed of them. --verbose of
// the programs still puts every library error on standard error.
void report(const char* what, int rc)
{
    if (rc >= 0) return;
    const LogLevel level = verbose.load(std::memory_order_relaxed) && rc != LIBUSB_ERROR_TIMEOUT
                               ? LogLevel::warning
                           : rc == LIBUSB_ERROR_TIMEOUT ? LogLevel::spew
                                                        : LogLevel::debug;
    TORVA32_LOG(level, LogLayer::link, "libusb %s: %s (%d)", what, usbErrorName(rc), rc);
}

// Bus order: by bus number, then by the ports from the root hub down, each
// as a number ("1-2" before "1-10", "1-4" before "1-4.1").
bool busOrder(const std::string& a, const std::string& b)
{
    auto numbers = [](const std::string& path) {
        std::vector<unsigned long> n;
        const char* p = path.c_str();
        while (*p) {
            char* end = nullptr;
            n.push_back(std::strtoul(p, &end, 10));
            p = *end ? end + 1 : end;
        }
        return n;
    };
    return numbers(a) < numbers(b);
}

} // namespace

void setUsbVerbose(bool on)
{
    verbose.store(on, std::memory_order_relaxed);
}

bool usbVerbose()
{
    return verbose.load(std::memory_order_relaxed);
}

bool LibusbTransport::open(uint16_t vendorId, uint16_t productId)
{
    return openAt(vendorId, productId, std::string());
}

std::string LibusbTransport::pathOf(libusb_device* device)
{
    // The form Linux gives the device in sysfs: bus, a dash, the ports from
    // the root hub down, separated by dots.
    std::string path = std::to_string(api_.get_bus_number(device));
    uint8_t ports[8];
    const int n = api_.get_port_numbers(device, ports, int(sizeof ports));
    for (int i = 0; i < n; ++i)
        path += (i ? "." : "-") + std::to_string(ports[i]);
    return path;
}

std::vector<std::string> LibusbTransport::list(uint16_t vendorId, uint16_t productId)
{
    std::vector<std::string> paths;
    if (!bind()) return paths;
    libusb_device** devices = nullptr;
    ssize_t count = api_.get_device_list(context_, &devices);
    if (count < 0 || !devices) return paths;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (api_.get_device_descriptor(devices[i], &desc) != LIBUSB_SUCCESS) continue;
        if (desc.idVendor == vendorId && desc.idProduct == productId) paths.push_back(pathOf(devices[i]));
    }
    api_.free_device_list(devices, 1);
    // libusb lists the devices in the order it found them.
    std::sort(paths.begin(), paths.end(), busOrder);
    return paths;
}

bool LibusbTransport::openAt(uint16_t vendorId, uint16_t productId, const std::string& path)
{
    close();
    openError_ = 0;
    if (!bind()) {
        logDebug(LogLayer::link, "cannot load %s", libraryName_.c_str());
        return false;
    }
    libusb_device** list = nullptr;
    ssize_t count = api_.get_device_list(context_, &list);
    if (count < 0 || !list) {
        report("get_device_list", int(count));
        return false;
    }
    // Without a path the first match in bus order is the programmer; later
    // ones are never opened.
    libusb_device* match = nullptr;
    std::string matchPath;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (api_.get_device_descriptor(list[i], &desc) != LIBUSB_SUCCESS) continue;
        if (desc.idVendor != vendorId || desc.idProduct != productId) continue;
        const std::string here = pathOf(list[i]);
        if (path.empty() ? !match || busOrder(here, matchPath) : here == path) {
            match = list[i];
            matchPath = here;
        }
    }
    libusb_device_handle* handle = nullptr;
    if (match) {
        bus_ = api_.get_bus_number(match);
        address_ = api_.get_device_address ? api_.get_device_address(match) : 0;
        const int rc = api_.open(match, &handle);
        if (rc != LIBUSB_SUCCESS) {
            handle = nullptr;
            openError_ = rc;
            report("open", rc);
        }
    }
    // The open handle holds its own reference to the device.
    api_.free_device_list(list, 1);
    handle_ = handle;
    return handle_ != nullptr;
}

int LibusbTransport::setConfiguration(int configuration)
{
    if (!handle_) return usbErrNoDevice;
    const int rc = api_.set_configuration(handle_, configuration);
    report("set_configuration", rc);
    return rc;
}

int LibusbTransport::claimInterface(int interfaceNumber)
{
    if (!handle_) return usbErrNoDevice;
    const int rc = api_.claim_interface(handle_, interfaceNumber);
    report("claim_interface", rc);
    return rc;
}

int LibusbTransport::controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint8_t* data, uint16_t length, unsigned timeoutMs)
{
    if (!handle_) return usbErrNoDevice;
    const int rc =
        api_.control_transfer(handle_, requestType, request, value, index, data, length, timeoutMs);
    lastResult_ = rc < 0 ? rc : 0;
    return rc;
}

int LibusbTransport::bulk(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs)
{
    if (!handle_) return usbErrNoDevice;
    int transferred = 0;
    int rc = api_.bulk_transfer(handle_, endpoint, data, length, &transferred, timeoutMs);
    lastResult_ = rc;
    if (rc == LIBUSB_SUCCESS) return transferred;
    // A time-out after part of the transfer reports the part, so the caller
    // sees the wrong length rather than a bare error.
    if (rc == LIBUSB_ERROR_TIMEOUT && transferred > 0) return transferred;
    report(endpoint & 0x80 ? "bulk read" : "bulk write", rc);
    return rc;
}

int LibusbTransport::bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned timeoutMs)
{
    // libusb takes a non-const buffer for both directions; an OUT transfer
    // only reads it.
    return bulk(endpoint, const_cast<uint8_t*>(data), length, timeoutMs);
}

int LibusbTransport::bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs)
{
    return bulk(endpoint, data, length, timeoutMs);
}

bool LibusbTransport::busAddress(uint16_t& bus, uint8_t& address) const
{
    if (!handle_ || !address_) return false;
    bus = bus_;
    address = address_;
    return true;
}

std::string LibusbTransport::libraryVersion()
{
    if (!bind() || !api_.get_version) return "";
    const libusb_version* v = api_.get_version();
    if (!v) return "";
    return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->micro) + "." +
           std::to_string(v->nano) + (v->rc ? v->rc : "");
}

void LibusbTransport::close()
{
    if (!handle_) return;
    // Closing the handle also ends the interface claim.
    api_.close(handle_);
    handle_ = nullptr;
}
