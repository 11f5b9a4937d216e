// The standard library's error helpers (std::__throw_length_error and its
// kin), as the release executables define them.
//
// The containers and strings call these helpers on their rare error paths.
// The run time's copy builds std::logic_error and its family, whose message
// is the old reference-counted std::string; a static Windows link then takes
// that whole second string class, the standard exception classes and what
// they use (about 55 KB of each executable): the i686 linker keeps every
// function that .eh_frame describes, so nothing of a library member it takes
// is ever dropped. Defining every helper of that member here keeps it out of
// the link.
//
// What a program sees stays the same: the failures of memory and of types
// are the same standard exceptions; a helper with a text throws a TextError
// whose what() is the run time's text, formatted as the run time formats it,
// and the programs catch it as a std::exception, as they caught the
// standard class.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "TextError.h"

namespace {

[[noreturn]] void ThrowText(const char* text) {
    throw TextError(text);
}

// Appends value in decimal.
void AppendNumber(std::string& text, std::size_t value) {
    char digits[3 * sizeof value];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0)
        text += digits[--count];
}

} // namespace

namespace std {

void __throw_bad_exception() {
    throw bad_exception();
}
void __throw_bad_alloc() {
    throw bad_alloc();
}
void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}
void __throw_bad_cast() {
    throw bad_cast();
}
void __throw_bad_typeid() {
    throw bad_typeid();
}

void __throw_logic_error(const char* text) {
    ThrowText(text);
}
void __throw_domain_error(const char* text) {
    ThrowText(text);
}
void __throw_invalid_argument(const char* text) {
    ThrowText(text);
}
void __throw_length_error(const char* text) {
    ThrowText(text);
}
void __throw_out_of_range(const char* text) {
    ThrowText(text);
}
void __throw_runtime_error(const char* text) {
    ThrowText(text);
}
void __throw_range_error(const char* text) {
    ThrowText(text);
}
void __throw_overflow_error(const char* text) {
    ThrowText(text);
}
void __throw_underflow_error(const char* text) {
    ThrowText(text);
}

// The run time's formats use %s, %zu and %% only.
void __throw_out_of_range_fmt(const char* format, ...) {
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    for (const char* c = format; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            text += va_arg(arguments, const char*);
            ++c;
        } else if (c[0] == '%' && c[1] == 'z' && c[2] == 'u') {
            AppendNumber(text, va_arg(arguments, std::size_t));
            c += 2;
        } else if (c[0] == '%' && c[1] == '%') {
            text += '%';
            ++c;
        } else {
            text += *c;
        }
    }
    va_end(arguments);
    throw TextError(text);
}

} // namespace std
