#pragma once
// Record-store access of the PATRAN importer's scratch database. Words are
// numbered as the record store takes them: in .MAS from 0 (word 0 the item
// number), in every other file from 1 (word 1 the item number).
#include <cstdint>

#include "modeldb/record_store.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"

namespace patran {

// Creates the item (an existing one stays as it is).
inline void db_create(std::int32_t file, std::int32_t item) {
    const std::int32_t word = file == F_MAS ? 0 : 1;
    modeldb::DB_PUT_INT(file, item, word, &item);
}
inline void db_put_i(std::int32_t file, std::int32_t item, std::int32_t word, std::int32_t value) {
    modeldb::DB_PUT_INT(file, item, word, &value);
}
inline void db_put_r(std::int32_t file, std::int32_t item, std::int32_t word, float value) {
    modeldb::DB_PUT_VALUE(file, item, word, &value);
}
inline std::int32_t db_get_i(std::int32_t file, std::int32_t item, std::int32_t word) {
    return modeldb::DB_GET_INT(file, item, word);
}
inline float db_get_r(std::int32_t file, std::int32_t item, std::int32_t word) {
    return modeldb::DB_GET_REAL(file, item, word);
}
inline bool db_exists(std::int32_t file, std::int32_t item) {
    pat_safe_point();  // every item loop passes here
    return item > 0 && db_get_i(file, item, file == F_MAS ? 0 : 1) != 0;
}
// Removes the item when it exists.
inline void db_delete(std::int32_t file, std::int32_t item) {
    if (db_exists(file, item)) modeldb::DB_PUT_INT(file, item, file == F_MAS ? 0 : 1, nullptr);
}

} // namespace patran
