// Image offsets on POSIX: how far an address lies from the start of the loaded file (the program or a
// shared library) that holds it, as the dynamic loader tells; the run-time error message shows a
// location this way. A file of its own because the fuzz build replaces posix_faults.cpp and keeps this.
#include <dlfcn.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace m2s::platform {

std::uintptr_t imageOffset(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_fbase != nullptr) {
        return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    return reinterpret_cast<std::uintptr_t>(address);
}

}  // namespace m2s::platform
