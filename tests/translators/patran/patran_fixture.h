#pragma once
// Neutral files written card by card, the importer run in a fresh folder
// with its shell services recorded, and access to the scratch database.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir_test.h"

namespace pattest {

// A neutral file built card by card in the fixed columns of its formats.
struct Neutral {
    std::string text;
    // Header card (I2, 8I8).
    Neutral& header(std::int32_t it, std::int32_t id, std::int32_t iv, std::int32_t kc, std::int32_t n1 = 0,
                    std::int32_t n2 = 0, std::int32_t n3 = 0, std::int32_t n4 = 0, std::int32_t n5 = 0);
    Neutral& card(const std::string& c);
    // Reals in E16.9 fields, five to a card.
    Neutral& reals(std::initializer_list<double> values, int per_card = 5);
    // Integers in I8 fields, ten to a card.
    Neutral& ints(std::initializer_list<std::int32_t> values, int per_card = 10);

    // Whole packets.
    Neutral& node(std::int32_t id, double x, double y, double z, std::int32_t cid = 0, const std::string& pspc = "000000");
    Neutral& element(std::int32_t id, std::int32_t shape, std::vector<std::int32_t> nodes, std::int32_t config = 0,
                     std::int32_t pid = 0, std::array<double, 3> theta = {}, std::vector<double> additional = {});
    Neutral& end();
};

std::string e16(double v);
std::string i8(std::int32_t v);

class PatTest : public testsupport::InTempDir {
public:
    void SetUp() override;
    void TearDown() override;

    std::string input() const { return (dir() / "model.out").string(); }
    std::string output() const { return (dir() / "result").string(); }
    void write_input(const Neutral& n) const { write_file("model.out", n.text); }

    // Opens the input, creates the database and reads the packets, leaving
    // the database for inspection.
    void read(const Neutral& n);
    // The same, expecting the run to end (an error): true when it did.
    bool read_fails(const Neutral& n);
    // The whole run; returns the output .GEO text ("" when none).
    std::string run(const Neutral& n);
    // Writes the command file of a database filled by `fill` after the
    // database was created; returns its lines after the two header lines.
    std::vector<std::string> geo_of(const std::function<void()>& fill);

    std::string read_text(const std::string& path) const;

    std::vector<std::string> boxes;
    std::vector<std::string> notices;
    std::vector<std::int32_t> answers;
    std::vector<std::int32_t> asked;
    std::vector<std::int32_t> statuses;
    std::int32_t process_args = 2;
    bool incomplete = false;
    int exits = 0;
};

// Record-store reads of the scratch database (words as the store takes them).
std::int32_t I(std::int32_t file, std::int32_t item, std::int32_t word);
float R(std::int32_t file, std::int32_t item, std::int32_t word);
bool exists(std::int32_t file, std::int32_t item);

std::vector<std::string> split_lines(const std::string& text);  // CR LF ends

} // namespace pattest
