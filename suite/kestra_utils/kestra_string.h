#pragma once
// Wide-string class of the product's utility library: UTF-16 text with the
// handful of operations the product's components share (formatting,
// case-blind comparison, strings from a resource library).
#include <cstdint>
#include <string>
#include <string_view>

#define KESTRA_UTILS_API __attribute__((visibility("default")))

class KESTRA_UTILS_API CKestraString {
public:
    CKestraString();
    CKestraString(const char16_t* text);  // null gives the empty text
    CKestraString(const CKestraString& other);
    CKestraString& operator=(const CKestraString& other);
    CKestraString& operator=(const char16_t* text);
    ~CKestraString();

    const char16_t* c_str() const { return text_.c_str(); }
    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void clear() { text_.clear(); }

    // printf-style formatting into this string. Conversions: %s (wide text,
    // const char16_t*), %hs (narrow UTF-8 text), %c, %d %i %u %x %X with the
    // l and ll modifiers, %f %e %g (also %lf), %p and %%; flags, width and
    // precision as printf. Unknown conversions are copied as they stand.
    void Format(const char16_t* format, ...);

    CKestraString operator+(const CKestraString& other) const;
    CKestraString& operator+=(const CKestraString& other);

    // <0, 0, >0 comparing with ASCII letters folded to one case.
    int CompareNoCase(const char16_t* other) const;

    // Replaces the text by string `id` of the resource library `module` (a
    // handle from dlopen) and returns true; false and the text unchanged when
    // the module is null, has no string table or no such string.
    bool LoadStringW(unsigned id, void* module);

    // Conversions for narrow interfaces (logs, paths).
    std::string ToUtf8() const;
    static CKestraString FromUtf8(std::string_view text);

private:
    std::u16string text_;
};

// Name of the function a resource library exports to give its strings:
// const char16_t* KestraResourceString(unsigned id), null when absent.
inline constexpr const char* kKestraResourceStringSymbol = "KestraResourceString";
using KestraResourceStringFn = const char16_t* (*)(unsigned id);

// UTF-8 <-> UTF-16 for the stand-ins and their callers (invalid sequences
// become U+FFFD).
KESTRA_UTILS_API std::u16string KestraUtf8ToUtf16(std::string_view text);
KESTRA_UTILS_API std::string KestraUtf16ToUtf8(std::u16string_view text);
