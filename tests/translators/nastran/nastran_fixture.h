#pragma once
// Runs the bulk-data importer on small decks written by the tests, with the
// shell's services replaced by recorders, and reads the scratch database
// and the command file back.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/temp_dir_test.h"
#include "translators/nastran/importer_records.h"

namespace nastran_test {

class NastranTest : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings of the run (before read()).
    std::int32_t node_offset = 0, element_offset = 0, renumber = 1;

    // Writes the deck as deck.dat, opens it and runs both passes over it.
    // Returns false when the run ended (a fatal message); the scratch
    // database then no longer exists.
    bool read(const std::string& deck);
    // The conversion after reading.
    bool convert();
    // Reads and converts.
    bool load(const std::string& deck) { return read(deck) && convert(); }
    // Writes the command file and returns its text after the header.
    std::string geo();
    // The whole run (NAS_MAIN): true when it ended normally.
    bool run_main(const std::string& deck);

    // Answers the message boxes give, in order (5 when none is left).
    std::deque<int> answers;
    struct Box {
        std::string text;
        int style;
    };
    std::vector<Box> boxes;
    std::vector<std::string> diagnostics;
    std::vector<std::string> renamed;
    bool incomplete = false;

    // Shorthands for the scratch database.
    static std::int32_t i(std::int32_t f, std::int32_t item, std::int32_t word) { return nastran::db_int(f, item, word); }
    static float r(std::int32_t f, std::int32_t item, std::int32_t word) { return nastran::db_real(f, item, word); }
    static bool exists(std::int32_t f, std::int32_t item) { return nastran::db_exists(f, item); }
    static double d(std::int32_t f, std::int32_t item, std::int32_t word);

    // A fresh record store after a run that ended (its database deleted).
    void restart_store();

    // Lines of a text (CR LF ends).
    static std::vector<std::string> lines(const std::string& text);
};

// A small-field line from fields of 8 columns: the keyword, then the data
// fields (each padded or cut to 8 columns).
std::string small(std::initializer_list<std::string> fields);
// A large-field line: the keyword in 8 columns, then fields of 16.
std::string large(std::initializer_list<std::string> fields);

}  // namespace nastran_test
