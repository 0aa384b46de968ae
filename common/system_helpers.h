#pragma once
// Decimal digit codes (option and restraint codes hold one flag per decimal
// digit) and three system helpers: local date, local time, environment.
#include <cstdint>
#include <span>
#include <string>

namespace common {

// The k-th decimal digit of code counted from the units digit (k = 1..8),
// computed as (code / 10^(k-1)) mod 10 in integer arithmetic, so a negative
// code gives digits of its sign; 0 for any other k.
std::int32_t CodeDigit(std::int32_t code, std::int32_t k);

// code with its k-th digit replaced by d: code + 10^(k-1) * (d - CodeDigit(code, k)).
// For k outside 1..8 the code is returned unchanged.
std::int32_t SetCodeDigit(std::int32_t code, std::int32_t k, std::int32_t d);

// The local date (month 1..12) and time; hundredths is always 0.
void GET_DATE(std::int16_t& year, std::int16_t& month, std::int16_t& day);
void GET_TIME(std::int16_t& hour, std::int16_t& minute, std::int16_t& second, std::int16_t& hundredths);

// Writes the value of the environment variable `name`, ended by a zero
// byte, from the start of value: at most 19 characters. An unset variable,
// a value of 20 characters or more, or one that does not fit value, writes
// only the zero byte. value should hold 20 bytes.
void GET_ENV(const std::string& name, std::span<char> value);

} // namespace common
