#pragma once
// Values that a fake library item gives by getter position: defaults that
// differ for every position, and per-position overrides set by a test.
#include <map>
#include <vector>

#include "media/substra.h"
#include "tests/media/slot_of.h"

struct TableValues {
    std::vector<double> T;
    std::vector<double> v;
};

struct CurveValues {
    std::vector<double> a, b, c;
    std::vector<int> counts;
    int n1 = 0, n2 = 0;
};

class PositionedValues {
public:
    CKestraString item_name{u"item"};
    std::map<int, double> scalars;
    std::map<int, int> integers;
    std::map<int, bool> flags;
    std::map<int, TableValues> tables;
    std::map<int, std::vector<double>> vectors;
    std::map<int, std::u16string> texts;
    std::map<int, CurveValues> curve_values;

    // Defaults: scalar p + 0.25, integer p, flag true, a three-point table
    // over T = 10p, 10p + 10, 10p + 20 with values p, p + 0.5, p + 1, the
    // vector (p, p + 1), the text "text<p>".
    static double default_scalar(int p) { return p + 0.25; }
    static TableValues default_table(int p) { return {{10.0 * p, 10.0 * p + 10, 10.0 * p + 20}, {p + 0.0, p + 0.5, p + 1.0}}; }
    static std::vector<double> default_vector(int p) { return {p + 0.0, p + 1.0}; }

    double scalar(int p) const { return scalars.count(p) ? scalars.at(p) : default_scalar(p); }
    int integer(int p) const { return integers.count(p) ? integers.at(p) : p; }
    bool flag(int p) const { return flags.count(p) ? flags.at(p) : true; }
    void table(int p, DoubleVector& T, DoubleVector& v) const {
        const TableValues t = tables.count(p) ? tables.at(p) : default_table(p);
        T = t.T;
        v = t.v;
    }
    void vector(int p, DoubleVector& v) const { v = vectors.count(p) ? vectors.at(p) : default_vector(p); }
    void text(int p, CKestraString& s) const {
        if (texts.count(p)) {
            s = texts.at(p).c_str();
        } else {
            s.Format(u"text%d", p);
        }
    }
    void curves(int p, DoubleVector& a, DoubleVector& b, DoubleVector& c, IntVector& counts, int* n1, int* n2) const {
        CurveValues v;
        if (curve_values.count(p)) {
            v = curve_values.at(p);
        } else {
            v = {{1, 2, 3}, {4, 5, 6}, {7}, {2, 1}, p, p + 1};
        }
        a = v.a;
        b = v.b;
        c = v.c;
        counts = v.counts;
        *n1 = v.n1;
        *n2 = v.n2;
    }
};
