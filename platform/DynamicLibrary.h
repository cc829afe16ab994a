#pragma once
// Loading a shared library at run time by absolute path and binding its
// exported functions by name. Relative names are refused so that the search
// path can never pick up a library from an unexpected folder.

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the library at an absolute path; false with Error() set otherwise.
    bool Load(const std::string& absolutePath);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }

    // The address of an exported symbol, or null (Error() says why).
    void* Symbol(const std::string& name) const;

    // Binds an exported function to a typed pointer; false when it is missing.
    template <typename Function>
    bool Bind(const std::string& name, Function*& out) const {
        out = reinterpret_cast<Function*>(Symbol(name));
        return out != nullptr;
    }

    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    mutable std::string error_;
};

}  // namespace platform
