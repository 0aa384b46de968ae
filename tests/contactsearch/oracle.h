#pragma once
// The contact pair search worked out by brute force over every triangle pair
// of every face pair, from the host's own model: the oracle the library's
// answers are held against.
#include <array>
#include <map>
#include <vector>

#include "tests/contactsearch/host_model.h"

namespace oracle {

struct Pair {
    int f1, f2, flag;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct Model {
    std::vector<hostmodel::Face> loaded;   // faces as SearchInput gave them (face f at f - 1)
    std::vector<hostmodel::Face> current;  // their coordinates in this cycle
    std::vector<std::vector<int>> components;  // face numbers of component c at c - 1
};

// Where the nearest approach of two faces comes from: every pair of their
// triangles (this file's own triangle tests), or the Flexible Collision
// Library's collision and distance queries.
enum class Geometry { BruteForce, Fcl };

class Search {
public:
    explicit Search(const Model& model, Geometry geometry = Geometry::BruteForce) : m_(model), geometry_(geometry) {}
    // The pairs SearchContact lists for (mode, c1, c2).
    std::vector<Pair> expected(int mode, int c1, int c2);

private:
    struct Approach {
        bool touching = false;
        double distance = 0;
        std::array<double, 3> p{}, q{};
    };
    const Approach& approach(int f1, int f2);
    Approach brute_force(int f1, int f2) const;
    Approach fcl(int f1, int f2) const;
    int kind(int c) const;
    double size(int c) const;
    std::array<double, 6> box(int c) const;

    const Model& m_;
    Geometry geometry_;
    std::map<std::pair<int, int>, Approach> cache_;
};

} // namespace oracle
