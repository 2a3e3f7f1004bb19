#pragma once

#include <windows.h>

#include <utility>

namespace vesperkeep {

// A kernel object handle the program opened, closed with its owner object. Empty holds neither
// null nor INVALID_HANDLE_VALUE, since the system's calls give one or the other on failure.
class TOwnedHandle {
public:
    TOwnedHandle() = default;
    explicit TOwnedHandle(HANDLE handle)
        : Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~TOwnedHandle() {
        if (Handle)
            CloseHandle(Handle);
    }
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;
    TOwnedHandle(TOwnedHandle&& other) noexcept : Handle(std::exchange(other.Handle, nullptr)) {}
    TOwnedHandle& operator=(TOwnedHandle&& other) noexcept {
        std::swap(Handle, other.Handle);
        return *this;
    }

    HANDLE Get() const { return Handle; }
    explicit operator bool() const { return Handle != nullptr; }
    HANDLE Release() { return std::exchange(Handle, nullptr); }

private:
    HANDLE Handle = nullptr;
};

} // namespace vesperkeep
