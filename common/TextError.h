// The base of the errors that carry a text for the user: what() is that text.
//
// It stands where std::runtime_error would: the standard class keeps its
// message in the old reference-counted std::string, and in the static
// Windows executables that links the whole of that second string class
// (with common/LibraryThrows.cpp, which keeps out the library's own uses of
// it, about 55 KB of each program). This one keeps the text in one block of
// its own, shared by copies, so that a copy never allocates and never
// throws. The count is not atomic: an error object stays
// on the thread that threw it.
#pragma once

#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string>

class TextError : public std::exception {
  public:
    explicit TextError(const std::string& text) : text_(Share(text.data(), text.size())) {}
    explicit TextError(const char* text) : text_(Share(text, std::strlen(text))) {}
    TextError(const TextError& other) noexcept : std::exception(other), text_(other.text_) {
        ++text_->References;
    }
    TextError& operator=(const TextError& other) noexcept {
        ++other.text_->References;
        Release();
        text_ = other.text_;
        return *this;
    }
    ~TextError() override { Release(); }

    const char* what() const noexcept override { return Chars(text_); }

  private:
    // The block's head; the text and its terminating zero follow it.
    struct SharedText {
        std::size_t References; // copies of the error that hold the block
    };

    static char* Chars(SharedText* shared) noexcept { return reinterpret_cast<char*>(shared + 1); }
    static SharedText* Share(const char* text, std::size_t length) {
        auto* shared = static_cast<SharedText*>(::operator new(sizeof(SharedText) + length + 1));
        shared->References = 1;
        std::memcpy(Chars(shared), text, length);
        Chars(shared)[length] = '\0';
        return shared;
    }
    void Release() noexcept {
        if (--text_->References == 0) ::operator delete(text_);
    }

    SharedText* text_;
};
