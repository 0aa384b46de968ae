#pragma once
// Fortran-style formatted output.
//
// Printed reports are written in fixed layouts given as Fortran format texts
// such as "(1X,I5,3E12.4)". FortranFormat compiles such a text once and
// applies it to an output list, appending the records it makes (each ended
// by '\n') to a std::string. The rules are Fortran's, matched to what the
// gfortran run time prints: correctly rounded decimals (exact ties go to the
// even digit), asterisks when a value does not fit its field, the optional
// leading zero dropped first, three-digit exponents without the letter,
// Infinity/Inf/NaN, a sign on negative zero.
//
// Edit descriptors: Iw, Iw.m, Fw.d, Ew.d, Ew.dEe, Dw.d, Gw.d, Gw.dEe, Lw, A,
// Aw, kP (scale factor, held until changed, as in Fortran), nX, Tn, TLn, TRn,
// SP, SS, S, BN and BZ (no effect on output), quoted literals ('it''s' or
// "say ""hi"""), nH Hollerith text, / (new record, with optional repeat),
// : (stop when the list is used up), repeat counts, nested groups, and format
// reversion when the list is longer than the format. Commas between items
// may be left out. Iw and Fw with w = 0 give the shortest field.
//
// List-directed output (write_list) follows gfortran: each record starts
// with a blank, items are separated by a blank except between two texts,
// 4-byte integers take 11 columns and 8-byte ones 20, 4-byte reals 16
// columns with 9 significant digits and 8-byte reals 25 columns with 17.
//
// Wrong item types (a real under I, a number under A) throw FormatError:
// they are programming errors. Integers under F, E, D and G are written as
// reals; integers under G use I editing and texts under G use A editing, as
// Fortran allows.
#include <concepts>
#include <cstdint>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace common {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value of an output list. Texts are held by reference: the item must
// not outlive the text it was made from.
class FmtItem {
public:
    enum class Type : std::uint8_t { int4, int8, real4, real8, logical, text };

    FmtItem() : type_(Type::int4), int_(0) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    FmtItem(T v) : type_(sizeof(T) <= 4 && std::is_signed_v<T> ? Type::int4 : Type::int8),
                   int_(static_cast<std::int64_t>(v)) {}
    FmtItem(float v) : type_(Type::real4), real_(v) {}
    FmtItem(double v) : type_(Type::real8), real_(v) {}
    FmtItem(std::string_view s) : type_(Type::text), text_(s.data()), text_len_(s.size()) {}
    FmtItem(const char* s) : FmtItem(std::string_view(s)) {}
    FmtItem(const std::string& s) : FmtItem(std::string_view(s)) {}
    FmtItem(bool) = delete;  // write logical(b) for a Fortran logical
    static FmtItem logical(bool v) {
        FmtItem it;
        it.type_ = Type::logical;
        it.int_ = v ? 1 : 0;
        return it;
    }

    Type type() const { return type_; }
    bool is_integer() const { return type_ == Type::int4 || type_ == Type::int8; }
    bool is_real() const { return type_ == Type::real4 || type_ == Type::real8; }
    std::int64_t int_value() const { return int_; }
    double real_value() const { return real_; }
    std::string_view text() const { return {text_, text_len_}; }

private:
    Type type_;
    union {
        std::int64_t int_;
        double real_;
    };
    const char* text_ = nullptr;
    std::size_t text_len_ = 0;
};

// An output list built from scalars and ranges of scalars (spans, vectors,
// arrays of numbers), in order.
class FmtList {
public:
    FmtList() = default;
    template <class... Args>
    explicit FmtList(const Args&... args) {
        items_.reserve(sizeof...(Args));
        (add(args), ...);
    }

    void add(FmtItem item) { items_.push_back(item); }
    template <std::ranges::contiguous_range R>
        requires(std::is_arithmetic_v<std::ranges::range_value_t<R>> &&
                 !std::same_as<std::ranges::range_value_t<R>, char>)
    void add(const R& values) {
        for (const auto& v : values) items_.emplace_back(v);
    }

    std::span<const FmtItem> items() const { return items_; }

private:
    std::vector<FmtItem> items_;
};

// A compiled format.
class FortranFormat {
public:
    // text: a format such as "(1X,I5,3E12.4)"; the outer parentheses may be
    // left out. Throws FormatError naming the text and the place of a fault.
    explicit FortranFormat(std::string_view text);

    // Appends the records the format makes from items, each ended by '\n'.
    void write(std::string& out, std::span<const FmtItem> items) const;

    template <class... Args>
    void append(std::string& out, const Args&... args) const {
        const FmtList list(args...);
        write(out, list.items());
    }
    template <class... Args>
    std::string operator()(const Args&... args) const {
        std::string out;
        append(out, args...);
        return out;
    }

    const std::string& text() const { return text_; }

    // One format element; groups hold their members in the nodes that follow
    // them, up to `end`.
    struct Node {
        enum class Kind : std::uint8_t {
            group, int_edit, f_edit, e_edit, d_edit, g_edit, l_edit, a_edit,
            literal, skip, tab, tab_left, tab_right, slash, colon, scale,
            sign_plus, sign_default
        };
        Kind kind = Kind::group;
        int repeat = 1;
        int w = -1;  // field width; -1 when not given (A), 0 for the shortest field
        int d = -1;  // digits after the point (m of Iw.m; -1 when not given)
        int e = 0;   // exponent digits (0 when not given)
        int n = 0;   // count of X, T, TL, TR; k of kP; index of a literal; end of a group
    };

private:
    std::string text_;
    std::vector<Node> nodes_;          // nodes_[0] is the whole format
    std::vector<std::string> literals_;
    std::size_t reversion_ = 0;        // node where reversion resumes
    bool has_data_ = false;

    friend class FormatWriter;
};

// List-directed output: appends one record of items, ended by '\n'.
void write_list(std::string& out, std::span<const FmtItem> items);

template <class... Args>
void append_list(std::string& out, const Args&... args) {
    const FmtList list(args...);
    write_list(out, list.items());
}
template <class... Args>
std::string list_directed(const Args&... args) {
    std::string out;
    append_list(out, args...);
    return out;
}

// Single edit descriptors, appended to out without a line end. k is the
// scale factor (kP), e the exponent digits (0 when not given), plus true
// for SP. The float overloads of G pick F or E editing as a 4-byte real
// does.
void put_i(std::string& out, std::int64_t v, int w, int m = -1, bool plus = false);
void put_f(std::string& out, double v, int w, int d, int k = 0, bool plus = false);
void put_e(std::string& out, double v, int w, int d, int e = 0, int k = 0, bool plus = false,
           char letter = 'E');
void put_g(std::string& out, double v, int w, int d, int e = 0, int k = 0, bool plus = false);
void put_g(std::string& out, float v, int w, int d, int e = 0, int k = 0, bool plus = false);
void put_a(std::string& out, std::string_view s, int w = -1);

inline std::string fmt_i(std::int64_t v, int w, int m = -1) {
    std::string s;
    put_i(s, v, w, m);
    return s;
}
inline std::string fmt_f(double v, int w, int d, int k = 0) {
    std::string s;
    put_f(s, v, w, d, k);
    return s;
}
inline std::string fmt_e(double v, int w, int d, int e = 0, int k = 0) {
    std::string s;
    put_e(s, v, w, d, e, k);
    return s;
}
inline std::string fmt_g(double v, int w, int d, int e = 0, int k = 0) {
    std::string s;
    put_g(s, v, w, d, e, k);
    return s;
}
inline std::string fmt_a(std::string_view v, int w = -1) {
    std::string s;
    put_a(s, v, w);
    return s;
}

} // namespace common
