// One generic owner for every kind of handle: the close function and the
// "no handle" value are part of the type, so each kind is a line or two.
//
//   using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;
//
//   struct FileTraits {             // a handle whose "none" is not zero
//       using Type = HANDLE;
//       static Type invalid() { return INVALID_HANDLE_VALUE; }
//       static void close(Type h) { CloseHandle(h); }
//   };
//   using UniqueFile = UniqueAny<FileTraits>;
#pragma once

#include <utility>

// Traits for the common case: "none" is the zero value of T.
template <typename T, typename Fn, Fn fn>
struct CloseWith {
    using Type = T;
    static Type invalid() { return Type(); }
    static void close(Type value) { fn(value); }
};

template <typename Traits>
class UniqueAny {
  public:
    using Type = typename Traits::Type;

    UniqueAny() = default;
    explicit UniqueAny(Type value) : value_(value) {}
    ~UniqueAny() { reset(); }

    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Type get() const { return value_; }
    bool valid() const { return value_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }

    // Closes what is held and takes the new value.
    void reset(Type value = Traits::invalid()) {
        Type old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }
    // Gives up ownership without closing.
    Type release() { return std::exchange(value_, Traits::invalid()); }
    // For functions that return the handle through an out parameter.
    Type* put() {
        reset();
        return &value_;
    }

  private:
    Type value_ = Traits::invalid();
};
