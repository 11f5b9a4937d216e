// The release's own error helpers of the standard library
// (common/LibraryThrows.cpp) and the error text they carry
// (common/TextError.h): what a program shows of a failure is the run time's
// text, whichever exception object carries it.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "TextError.h"

namespace {

// Runs action and answers the text of the TextError it throws ("" when it
// throws nothing).
std::string TextThrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const TextError& error) {
        return error.what();
    }
    return "";
}

TEST(TextError, CopiesKeepTheTextAfterTheOriginalIsGone) {
    auto* original = new TextError(std::string("Acc\xE8s refus\xE9."));
    TextError copy(*original);
    TextError assigned("autre");
    assigned = copy;
    delete original;
    EXPECT_STREQ(copy.what(), "Acc\xE8s refus\xE9.");
    EXPECT_STREQ(assigned.what(), "Acc\xE8s refus\xE9.");
    assigned = assigned;
    EXPECT_STREQ(assigned.what(), "Acc\xE8s refus\xE9.");
}

TEST(LibraryThrows, TextsAreTheRunTimesOwn) {
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* text;
    };
    const Case cases[] = {
        {"substr past the end", [] { (void)std::string("abc").substr(5); },
         "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        {"vector at past the end", [] { (void)std::vector<int>().at(2); },
         "vector::_M_range_check: __n (which is 2) >= this->size() (which is 0)"},
        {"string longer than it can be",
         [] {
             std::string text;
             text.reserve(text.max_size() + 1);
         },
         "basic_string::_M_create"},
        {"percent sign and largest number",
         [] { std::__throw_out_of_range_fmt("%s: 100%% of %zu", "all", ~std::size_t(0)); },
         sizeof(std::size_t) == 4 ? "all: 100% of 4294967295"
                                  : "all: 100% of 18446744073709551615"},
        {"plain text", [] { std::__throw_length_error("vector::reserve"); }, "vector::reserve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextThrownBy(c.action), c.text);
    }
}

TEST(LibraryThrows, MemoryFailureStaysBadAlloc) {
    EXPECT_THROW(std::__throw_bad_alloc(), std::bad_alloc);
    EXPECT_THROW(std::__throw_bad_array_new_length(), std::bad_array_new_length);
}

} // namespace
