/*
 * Converts between UTF-8 and UTF-16 and builds the wide string class on those two converters. A
 * null pointer assigned or compared counts as the empty text. Format parses the format itself:
 * numbers go through snprintf with a rebuilt narrow spec and come back through KestraUtf8ToUtf16,
 * while strings are cut and padded here. Strings from a resource library are fetched through a
 * function looked up by name in a loaded module.
 */
#include "suite/kestra_utils/kestra_string.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

std::u16string KestraUtf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Stays U+FFFD unless the bytes below decode; a stray continuation byte matches no lead
        // pattern and so costs one replacement and one byte.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            len = 2;
        } else if ((c >> 4) == 0xE) {
            len = 3;
        } else if ((c >> 3) == 0x1E) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
                // 4. The bytes E2 82 AC run through 0x2 and 0x82 to 0x20AC.
                char32_t v = c & (0x7F >> len);
                bool ok = true;
                for (std::size_t k = 1; k < len; ++k) {
                    const auto d = static_cast<unsigned char>(s[i + k]);
                    if ((d >> 6) != 0x2) ok = false;
                    v = (v << 6) | (d & 0x3F);
                }
                // Surrogate values and anything above U+10FFFF are refused. On failure only the
                // lead byte is skipped, so a good character right after a broken sequence is still
                // read.
                if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
                else len = 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string KestraUtf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A string_view has no terminator to rely on, hence the bound before looking at the next
        // unit. A surrogate without its partner becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

CKestraString::CKestraString() = default;
CKestraString::CKestraString(const char16_t* text) : text_(text ? text : u"") {}
CKestraString::CKestraString(const CKestraString& other) = default;
CKestraString& CKestraString::operator=(const CKestraString& other) = default;
CKestraString& CKestraString::operator=(const char16_t* text) {
    text_ = text ? text : u"";
    return *this;
}
CKestraString::~CKestraString() = default;

CKestraString CKestraString::operator+(const CKestraString& other) const {
    CKestraString r(*this);
    r.text_ += other.text_;
    return r;
}

CKestraString& CKestraString::operator+=(const CKestraString& other) {
    text_ += other.text_;
    return *this;
}

namespace {
char16_t fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
} // namespace

// Compares unit by unit after folding to upper case, by code value and not by locale. The
// terminator takes part, so "ab" against "ABC" meets 0 against 'C' and gives -1.
int CKestraString::CompareNoCase(const char16_t* other) const {
    const char16_t* a = text_.c_str();
    const char16_t* b = other ? other : u"";
    for (;; ++a, ++b) {
        const char16_t x = fold(*a), y = fold(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// text_ is written only once a string was found, and it takes a copy, so it does not depend on the
// module staying loaded.
bool CKestraString::LoadStringW(unsigned id, void* module) {
    if (!module) return false;
    auto fn = reinterpret_cast<KestraResourceStringFn>(dlsym(module, kKestraResourceStringSymbol));
    if (!fn) return false;
    const char16_t* s = fn(id);
    if (!s) return false;
    text_ = s;
    return true;
}

std::string CKestraString::ToUtf8() const { return KestraUtf16ToUtf8(text_); }

CKestraString CKestraString::FromUtf8(std::string_view text) {
    CKestraString r;
    r.text_ = KestraUtf8ToUtf16(text);
    return r;
}

// Arguments are read in printf order and their types must match the conversions. The result is
// built in a local string and moved in at the end, so an argument may point into this string's own
// text.
void CKestraString::Format(const char16_t* format, ...) {
    std::u16string out;
    if (!format) {
        text_.clear();
        return;
    }
    va_list ap;
    va_start(ap, format);
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        // Remembered so that an unknown or cut-off conversion can be copied out from its '%'.
        const char16_t* start = p++;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        // Narrow copy of the conversion spec for snprintf.
        std::string spec = "%";
        bool star_width = false, star_prec = false;
        while (*p && std::u16string_view(u"-+ #0").find(*p) != std::u16string_view::npos)
            spec.push_back(static_cast<char>(*p++));
        if (*p == u'*') {
            star_width = true;
            spec.push_back('*');
            ++p;
        }
        while (*p >= u'0' && *p <= u'9') spec.push_back(static_cast<char>(*p++));
        if (*p == u'.') {
            spec.push_back(*p++);
            if (*p == u'*') {
                star_prec = true;
                spec.push_back('*');
                ++p;
            }
            while (*p >= u'0' && *p <= u'9') spec.push_back(static_cast<char>(*p++));
        }
        int longs = 0;
        bool narrow = false;
        while (*p == u'l' || *p == u'h') {
            if (*p == u'l') ++longs;
            else narrow = true;
            ++p;
        }
        const char16_t conv = *p;
        // The format ended inside a conversion, as in "50%": the fragment is kept as text and no
        // argument is read for it.
        if (!conv) {
            out.append(start, p);
            break;
        }
        ++p;
        // Star arguments come before the value in the list, width first, so they have to be taken
        // here whatever the conversion turns out to be.
        const int width = star_width ? va_arg(ap, int) : 0;
        const int prec = star_prec ? va_arg(ap, int) : 0;
        char buf[512];
        auto emit = [&](auto value, const std::string& s) {
            int n;
            if (star_width && star_prec) n = std::snprintf(buf, sizeof buf, s.c_str(), width, prec, value);
            else if (star_width) n = std::snprintf(buf, sizeof buf, s.c_str(), width, value);
            else if (star_prec) n = std::snprintf(buf, sizeof buf, s.c_str(), prec, value);
            else n = std::snprintf(buf, sizeof buf, s.c_str(), value);
            // snprintf returns the length it wanted to write, so the count is held to the 511
            // bytes that buf can contain.
            if (n > 0) out += KestraUtf8ToUtf16(std::string_view(buf, std::min<std::size_t>(n, sizeof buf - 1)));
        };
        switch (conv) {
        case u's': {
            std::u16string text;
            if (narrow) {
                const char* s = va_arg(ap, const char*);
                text = KestraUtf8ToUtf16(s ? s : "(null)");
            } else {
                const char16_t* s = va_arg(ap, const char16_t*);
                text = s ? s : u"(null)";
            }
            // Width and precision count UTF-16 units.
            if (star_prec || spec.find('.') != std::string::npos) {
                // A precision of "*" comes from the argument; a negative one leaves the text
                // whole, as in printf.
                const auto dot = spec.find('.');
                const int pr = star_prec ? prec : std::atoi(spec.c_str() + dot + 1);
                if (pr >= 0 && static_cast<std::size_t>(pr) < text.size()) text.resize(pr);
            }
            int w = star_width ? width : 0;
            if (!star_width) {
                // Skips the flags to reach the width digits. For "%-8.3s" and "kestra" the text is
                // cut to "kes", w is 8 and five spaces follow.
                std::size_t k = 1;
                while (k < spec.size() && std::string_view("-+ #0").find(spec[k]) != std::string_view::npos) ++k;
                w = std::atoi(spec.c_str() + k);
            }
            const bool left = spec.find('-') != std::string::npos || w < 0;
            const std::size_t pad = static_cast<std::size_t>(std::abs(w)) > text.size()
                                        ? static_cast<std::size_t>(std::abs(w)) - text.size() : 0;
            if (!left) out.append(pad, u' ');
            out += text;
            if (left) out.append(pad, u' ');
            break;
        }
        case u'c':
            out.push_back(static_cast<char16_t>(va_arg(ap, int)));
            break;
        case u'd': case u'i': case u'u': case u'x': case u'X': {
            // The length modifier decides the type read from the list, and the rebuilt spec must
            // carry the same one for snprintf.
            spec += longs >= 2 ? "ll" : (longs == 1 ? "l" : "");
            spec.push_back(static_cast<char>(conv));
            if (longs >= 2) emit(va_arg(ap, long long), spec);
            else if (longs == 1) emit(va_arg(ap, long), spec);
            else emit(va_arg(ap, int), spec);
            break;
        }
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
            spec.push_back(static_cast<char>(conv));
            emit(va_arg(ap, double), spec);
            break;
        case u'p':
            spec.push_back('p');
            emit(va_arg(ap, void*), spec);
            break;
        default:
            out.append(start, p);
            break;
        }
    }
    va_end(ap);
    text_ = std::move(out);
}
