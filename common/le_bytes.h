#pragma once
// Little-endian 4- and 8-byte values in byte buffers, as every binary file of
// the system stores them. The build targets little-endian machines only.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "binary files are little-endian and read by plain copies");

namespace common {

template <class T>
inline T get_le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void put_le(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

inline std::int32_t get_i32(const std::uint8_t* p) { return get_le<std::int32_t>(p); }
inline std::int64_t get_i64(const std::uint8_t* p) { return get_le<std::int64_t>(p); }
inline float get_f32(const std::uint8_t* p) { return get_le<float>(p); }
inline double get_f64(const std::uint8_t* p) { return get_le<double>(p); }
inline void put_i32(std::uint8_t* p, std::int32_t v) { put_le(p, v); }
inline void put_i64(std::uint8_t* p, std::int64_t v) { put_le(p, v); }
inline void put_f32(std::uint8_t* p, float v) { put_le(p, v); }
inline void put_f64(std::uint8_t* p, double v) { put_le(p, v); }

// Appends values to a growing byte buffer (for building records).
class ByteWriter {
public:
    void i32(std::int32_t v) { append(&v, sizeof v); }
    void i64(std::int64_t v) { append(&v, sizeof v); }
    void f32(float v) { append(&v, sizeof v); }
    void f64(double v) { append(&v, sizeof v); }
    void bytes(std::span<const std::uint8_t> b) { append(b.data(), b.size()); }
    void zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
    const std::vector<std::uint8_t>& data() const { return buf_; }
    std::vector<std::uint8_t> take() { return std::move(buf_); }

private:
    void append(const void* p, std::size_t n);
    std::vector<std::uint8_t> buf_;
};

// Reads values in order from a byte buffer; reading past the end throws
// std::out_of_range naming the offset, so a short record never reads garbage.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> b) : buf_(b) {}
    std::int32_t i32() { return get_le<std::int32_t>(take(4)); }
    std::int64_t i64() { return get_le<std::int64_t>(take(8)); }
    float f32() { return get_le<float>(take(4)); }
    double f64() { return get_le<double>(take(8)); }
    void skip(std::size_t n) { take(n); }
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return buf_.size() - pos_; }

private:
    const std::uint8_t* take(std::size_t n);
    std::span<const std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

} // namespace common
