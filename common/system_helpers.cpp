/*
 * Reads and replaces single decimal digits of integer codes, and fetches the local date, local
 * time and environment values. SetCodeDigit relies on CodeDigit for the digit it replaces, and
 * both date and time take a fresh clock reading through local_now. Separate GET_DATE and GET_TIME
 * calls may therefore fall on either side of midnight.
 */
#include "common/system_helpers.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace common {

namespace {
constexpr std::int32_t powers_of_ten[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

std::tm local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's structure, not a shared static one, so threads do not
    // overwrite each other's result.
    localtime_r(&t, &tm);
    return tm;
}
} // namespace

std::int32_t CodeDigit(std::int32_t code, std::int32_t k) {
    if (k < 1 || k > 8) return 0;
    // For code 1234 and k = 2, 1234 / 10 = 123 and 123 % 10 = 3; code -1234 gives -3.
    return (code / powers_of_ten[k - 1]) % 10;
}

std::int32_t SetCodeDigit(std::int32_t code, std::int32_t k, std::int32_t d) {
    if (k < 1 || k > 8) return code;
    // Code 1234 with k = 2 and d = 7 gives 1234 + 10 * (7 - 3) = 1274. The 64-bit arithmetic keeps
    // a large d from overflowing before the final cast.
    const std::int64_t v = std::int64_t{code} + std::int64_t{powers_of_ten[k - 1]} * (std::int64_t{d} - CodeDigit(code, k));
    return static_cast<std::int32_t>(v);
}

void GET_DATE(std::int16_t& year, std::int16_t& month, std::int16_t& day) {
    const std::tm tm = local_now();
    year = static_cast<std::int16_t>(tm.tm_year + 1900);
    month = static_cast<std::int16_t>(tm.tm_mon + 1);
    day = static_cast<std::int16_t>(tm.tm_mday);
}

void GET_TIME(std::int16_t& hour, std::int16_t& minute, std::int16_t& second, std::int16_t& hundredths) {
    const std::tm tm = local_now();
    hour = static_cast<std::int16_t>(tm.tm_hour);
    minute = static_cast<std::int16_t>(tm.tm_min);
    second = static_cast<std::int16_t>(tm.tm_sec);
    hundredths = 0;
}

void GET_ENV(const std::string& name, std::span<char> value) {
    if (value.empty()) return;
    // Written first, so that each return below leaves an empty string.
    value[0] = '\0';
    const char* v = std::getenv(name.c_str());
    if (!v) return;
    const std::size_t len = std::strlen(v);
    // The extra 1 is the zero byte: 19 characters need 20 bytes. A longer value is dropped whole,
    // not cut short.
    if (len >= 20 || len + 1 > value.size()) return;
    std::memcpy(value.data(), v, len + 1);
}

} // namespace common
