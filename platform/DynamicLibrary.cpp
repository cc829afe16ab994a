/*
 * Owns one dlopen handle at a time and keeps the text of the last failure. Load replaces the
 * handle, Symbol looks names up in it, and Unload or the destructor gives it back. Addresses
 * obtained from Symbol or Bind must not be used after that.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::Load(const std::string& absolutePath) {
    // The old library goes first, so after a failed Load nothing is loaded.
    Unload();
    if (absolutePath.empty() || absolutePath.front() != '/') {
        error_ = "library path is not absolute: " + absolutePath;
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the library's names out of the lookup of libraries loaded later.
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = dlerror();
        error_ = message != nullptr ? message : "cannot load " + absolutePath;
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::Unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::Symbol(const std::string& name) const {
    if (handle_ == nullptr) {
        error_ = "no library loaded";
        return nullptr;
    }
    // Clears an older message, so the one read below belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name.c_str());
    if (address == nullptr) {
        const char* message = dlerror();
        error_ = message != nullptr ? message : "symbol not found: " + name;
    }
    return address;
}

}  // namespace platform
