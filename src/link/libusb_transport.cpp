#include "link/libusb_transport.h"

#include <dlfcn.h>

bool LibusbApi::complete() const
{
    return init && exit && get_device_list && free_device_list && get_device_descriptor && open && close &&
           set_configuration && claim_interface && control_transfer && bulk_transfer;
}

namespace {
template <typename F>
bool bindOne(void* library, const char* name, F& slot)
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
              bindOne(library, "libusb_open", bound.open) && bindOne(library, "libusb_close", bound.close) &&
              bindOne(library, "libusb_set_configuration", bound.set_configuration) &&
              bindOne(library, "libusb_claim_interface", bound.claim_interface) &&
              bindOne(library, "libusb_control_transfer", bound.control_transfer) &&
              bindOne(library, "libusb_bulk_transfer", bound.bulk_transfer);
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

bool LibusbTransport::open(uint16_t vendorId, uint16_t productId)
{
    close();
    if (!bind()) return false;
    libusb_device** list = nullptr;
    ssize_t count = api_.get_device_list(context_, &list);
    if (count < 0 || !list) return false;
    // Bus order: the first match is the programmer; later ones are never opened.
    libusb_device* match = nullptr;
    for (ssize_t i = 0; i < count && !match; ++i) {
        libusb_device_descriptor desc{};
        if (api_.get_device_descriptor(list[i], &desc) != LIBUSB_SUCCESS) continue;
        if (desc.idVendor == vendorId && desc.idProduct == productId) match = list[i];
    }
    libusb_device_handle* handle = nullptr;
    if (match && api_.open(match, &handle) != LIBUSB_SUCCESS) handle = nullptr;
    // The open handle holds its own reference to the device.
    api_.free_device_list(list, 1);
    handle_ = handle;
    return handle_ != nullptr;
}

int LibusbTransport::setConfiguration(int configuration)
{
    if (!handle_) return usbErrNoDevice;
    return api_.set_configuration(handle_, configuration);
}

int LibusbTransport::claimInterface(int interfaceNumber)
{
    if (!handle_) return usbErrNoDevice;
    return api_.claim_interface(handle_, interfaceNumber);
}

int LibusbTransport::controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint8_t* data, uint16_t length, unsigned timeoutMs)
{
    if (!handle_) return usbErrNoDevice;
    return api_.control_transfer(handle_, requestType, request, value, index, data, length, timeoutMs);
}

int LibusbTransport::bulk(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs)
{
    if (!handle_) return usbErrNoDevice;
    int transferred = 0;
    int rc = api_.bulk_transfer(handle_, endpoint, data, length, &transferred, timeoutMs);
    if (rc == LIBUSB_SUCCESS) return transferred;
    // A time-out after part of the transfer reports the part, so the caller
    // sees the wrong length rather than a bare error.
    if (rc == LIBUSB_ERROR_TIMEOUT && transferred > 0) return transferred;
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

void LibusbTransport::close()
{
    if (!handle_) return;
    // Closing the handle also ends the interface claim.
    api_.close(handle_);
    handle_ = nullptr;
}
