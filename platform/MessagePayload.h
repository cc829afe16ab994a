#pragma once
// The data a message carries besides its integer. The sender puts a copy of a
// value in (a struct, a string, bytes); the copy is immutable and shared by
// the copies of the message, so neither side can change what the other reads
// and nothing points into the sender's memory.

#include <memory>
#include <typeinfo>
#include <utility>

namespace platform {

class MessagePayload {
public:
    MessagePayload() = default;

    // A payload holding a copy of `value`.
    template <typename T>
    static MessagePayload Of(T value) {
        MessagePayload payload;
        payload.data_ = std::make_shared<const T>(std::move(value));
        payload.type_ = &typeid(T);
        return payload;
    }

    bool Empty() const { return data_ == nullptr; }

    template <typename T>
    bool Holds() const {
        // Compared by type, not by address: the two sides may live in
        // different shared libraries.
        return type_ != nullptr && *type_ == typeid(T);
    }

    // The value when the payload holds a T, else null. Valid while this
    // payload (or a copy of it) lives.
    template <typename T>
    const T* As() const {
        return Holds<T>() ? static_cast<const T*>(data_.get()) : nullptr;
    }

private:
    std::shared_ptr<const void> data_;
    const std::type_info* type_ = nullptr;
};

}  // namespace platform
