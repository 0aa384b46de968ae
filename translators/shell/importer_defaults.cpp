/*
 * Fills the master file's items with fixed defaults by walking one constant table and putting each
 * entry with a single DB_PUT_VALUE call. An entry names its item and word and carries the value as
 * an integer or as a 4-byte real, with a flag that tells which. Adding or changing a default means
 * editing the table only.
 */
#include "translators/shell/importer_defaults.h"

#include "modeldb/record_store.h"

namespace translators::shell {
namespace {

// One default: `real` selects the value field that is put, and the other field stays zero.
struct DefaultWord {
    std::int32_t item;
    std::int32_t word;
    bool real;
    std::int32_t integer;  // the value of an integer word
    float value;           // the value of a real word
};
// I(3, 11, 811) stands for the integer 811 in word 11 of item 3, and R(5, 31, 273.0f) for the real
// 273 in word 31 of item 5.
constexpr DefaultWord I(std::int32_t item, std::int32_t word, std::int32_t v) { return {item, word, false, v, 0.0f}; }
constexpr DefaultWord R(std::int32_t item, std::int32_t word, float v) { return {item, word, true, 0, v}; }

// In the order they are put.
constexpr DefaultWord kDefaults[] = {
    I(3, 11, 811), I(3, 49, 921), I(3, 59, 20), I(3, 60, 50), I(3, 61, 40), I(3, 62, 20), I(3, 63, 0), I(3, 64, 20),
    I(3, 65, 60), I(3, 66, 97), I(3, 67, 103), I(3, 68, 604), I(3, 69, 2604),
    I(5, 8, 1), I(5, 9, 1), R(5, 14, 1.0E-6f), R(5, 15, 1.0E+10f), I(5, 18, 16), I(5, 19, 0), R(5, 21, 0.0f),
    R(5, 22, 1.0E-5f), I(5, 24, 1), I(5, 25, 1), I(5, 30, 1), R(5, 31, 273.0f), I(5, 34, 15), R(5, 35, 1.0E-5f),
    R(5, 37, 1.0E-6f), I(5, 38, 1), I(5, 41, 1), R(5, 61, 1.0f), I(5, 62, 1), I(5, 63, 1), I(5, 64, 1), I(5, 69, 0),
    R(5, 70, 0.0f), I(5, 75, 7), I(5, 76, 1), I(5, 77, 0), I(5, 79, 1),
    I(7, 5, 1), I(7, 22, 1), I(7, 23, 1), I(7, 24, 20), R(7, 30, 0.0f), I(7, 32, 1), R(7, 35, 0.001f), I(7, 49, 0),
    I(7, 50, 0), I(7, 51, 0), I(7, 52, 0),
    I(10, 1, 1), I(10, 4, 5), I(10, 5, 5), R(10, 10, 0.001f), I(10, 16, 20), I(10, 21, 1), I(10, 22, 8000),
    R(10, 29, 1.0E+8f),
    I(11, 6, 1),
    I(12, 1, 1), I(12, 2, 1), R(12, 3, 1.0f), I(12, 4, 1), I(12, 5, 0), I(12, 6, 15), R(12, 7, 0.01f), I(12, 14, 1),
    R(12, 18, 1.0E+7f), I(12, 20, 386), I(12, 22, 2), I(12, 23, 1), I(12, 24, 1),
    I(13, 1, 10), I(13, 2, 1), I(13, 3, 300), R(13, 4, 0.01f), R(13, 5, 0.01f), I(13, 6, 0),
    I(16, 1, 0), I(16, 2, 0), I(16, 3, 0), I(16, 4, 1), I(16, 5, 1), I(16, 6, 0), R(16, 7, 0.0f), R(16, 8, 360.0f),
    R(16, 9, 90.0f),
    I(17, 1, 1), I(17, 2, 1), R(17, 3, 1.0E-4f), I(17, 4, 15), I(17, 5, 1), I(17, 6, 1), I(17, 7, 30000),
    I(17, 8, 0),
    I(23, 1, 11101),
    I(41, 2, 15), R(41, 3, 0.001f), I(41, 6, 1), R(41, 12, 0.5f),
};

} // namespace

void WRITE_IMPORTER_MAS_DEFAULTS() {
    const std::int32_t mas = 1;
    for (const DefaultWord& d : kDefaults) {
        // The address passed must be that of the field the flag selects; the other one holds zero,
        // which would replace the default without any error here.
        if (d.real)
            modeldb::DB_PUT_VALUE(mas, d.item, d.word, &d.value);
        else
            modeldb::DB_PUT_VALUE(mas, d.item, d.word, &d.integer);
    }
}

} // namespace translators::shell
