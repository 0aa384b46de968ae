// Rigid elements: RBAR as a rigid link, a stiff two-node element or a
// message; RBE1 as a stiff element; RBE2 as a rigid body; RBE3 as
// constraint equations.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/system_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

// Passed with the element id by RBAR, RBE1 and RBE3, so all three read their ids in the same
// class.
constexpr int RIGID_CLASS = 6;
// All stiff elements and rigid bodies ask for their sets under this one property id. An input
// property with the same id would share it.
constexpr std::int64_t STIFF_PROPERTY = 9'104'123;
constexpr std::int32_t STIFF_KEY = 28;
constexpr float STIFFNESS = 1.0e10f;

// Turns a list of components into a code with a 1 at the place of each one: 123456 gives 111111.
// The order of the digits and repeated digits make no difference, because a place is set and not
// added to.
std::int32_t digit_code(std::int32_t components) {
    std::int32_t code = 0;
    std::array<int, 6> d{};
    for (int i = 0, n = code_digits(components, d); i < n; ++i) code = common::SetCodeDigit(code, d[static_cast<std::size_t>(i)], 1);
    return code;
}

// A stiff two-node element (library 28) of the shared stiff set.
void stiff_element(std::int32_t e, std::int32_t a, std::int32_t b) {
    std::int32_t group = 0;
    // A copy is passed because the call replaces the property id by the number of the set, which
    // is read back from p below.
    std::int64_t p = STIFF_PROPERTY;
    ELEMENT_SETS(STIFF_KEY, e, group, p);
    const auto set = static_cast<std::int32_t>(p);
    // The set is shared, so each further element writes the same count and stiffness again. Word 5
    // is its first value.
    db_put_int(file::RLC, set, 2, 1);
    db_put_real(file::RLC, set, 5, STIFFNESS);
    // Word 5 holds the number of nodes and the nodes follow from word 6; check_elements relies on
    // this layout to find undefined grids.
    db_put_int(file::ELE, e, 5, 2);
    db_put_int(file::ELE, e, 6, a);
    db_put_int(file::ELE, e, 7, b);
}

// Joins more components into an existing code. A component present in both stays 1, where plain
// addition would give 2 and break the comparisons in RBAR_KIND.
std::int32_t add_digits(std::int32_t code, std::int32_t components) {
    std::array<int, 6> d{};
    for (int i = 0, n = code_digits(components, d); i < n; ++i) code = common::SetCodeDigit(code, d[static_cast<std::size_t>(i)], 1);
    return code;
}

// 3 a stiff element, 2 or 1 a rigid link, 0 no equivalent.
int RBAR_KIND(std::int32_t cna, std::int32_t cma, std::int32_t cnb, std::int32_t cmb) {
    // For the kind of link it does not matter whether a component is dependent or independent, so
    // both lists of an end are joined.
    const std::int32_t code_a = add_digits(digit_code(cna), cma);
    const std::int32_t code_b = add_digits(digit_code(cnb), cmb);
    // Digits are 0 or 1, so the sum is 111111 only when each component is held at exactly one end,
    // for example 123 at A and 456 at B. This test must come first: those same codes would also
    // match the tests for 111 and 111000 below.
    if (code_a == 111111 || code_b == 111111 || code_a + code_b == 111111) return 3;
    if (code_a == 111 || code_b == 111) return 2;
    if (code_a == 111000 || code_b == 111000) return 1;
    return 0;
}

}  // namespace

void NAS_RBAR() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, RIGID_CLASS);
    if (e == 0) return;
    const std::int32_t ga = READ_NODE_FIELD(2), gb = READ_NODE_FIELD(3);
    const std::int32_t cna = READ_INT_FIELD(4), cnb = READ_INT_FIELD(5), cma = READ_INT_FIELD(6), cmb = READ_INT_FIELD(7);
    const int kind = RBAR_KIND(cna, cma, cnb, cmb);
    if (kind == 1 || kind == 2) {
        if (gb == 0) return;
        const std::int32_t c = RBAR_LINK_INDEX(e);
        // Links take the odd items and equations the even ones, so both can share the file: link 1
        // is item 1, link 2 is item 3.
        const std::int32_t item = 2 * c - 1;
        db_create(file::ICT, item);
        db_put_int(file::ICT, item, 21, c);
        db_put_int(file::ICT, item, 22, kind);
        db_put_int(file::ICT, item, 24, ga);
        db_put_int(file::ICT, item, 25, gb);
        db_put_int(file::ICT, item, 23, 2);
        // The link takes the value current when its card is handled, so the order of the cards
        // matters here.
        db_put_int(file::ICT, item, 14, ID_TABLES.last_csys);
    } else if (kind == 3) {
        stiff_element(e, ga, gb);
    } else {
        // The label is taken from the field as text, so the message shows it as it stands on the
        // card.
        const std::string label(CARD_FIELDS[1].data(), FIELD_WIDTH);
        NAS_ECHO_LINE("There is no equivalent for RBAR #" + label, 5, 2, COLOUR_TEXT, COLOUR_BACKGROUND);
    }
}

// Makes one stiff element between the grids in fields 2 and 4. The component lists and further
// grids of the card are not read.
void NAS_RBE1() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, RIGID_CLASS);
    if (e == 0) return;
    const std::int32_t gn1 = READ_NODE_FIELD(2), g2 = READ_NODE_FIELD(4);
    stiff_element(e, gn1, g2);
}

void NAS_RBE2() {
    const std::int32_t id = READ_INT_FIELD(1);
    const std::int32_t i = RBE2_INDEX(id);
    if (id == 0) return;
    // The grid in field 2 goes first, so it ends up in word 6 of the record; the others follow in
    // card order. Field 3 is not read.
    std::vector<std::int32_t> nodes = {READ_NODE_FIELD(2)};
    for (int k = 4; k <= CARD_FIELD_COUNT; ++k) {
        // The list of grids ends at a blank field or at the real ALPHA.
        if (FIELD_KIND(k) != 1) break;
        const std::int32_t n = READ_NODE_FIELD(k);
        if (n == 0) break;
        nodes.push_back(n);
    }
    // Nodes start at word 6, so five words are taken: a record of 105 words holds 100 grids. The
    // test comes before the record is created and written.
    const std::int32_t room = SCRATCH_FILES[file::RBE].words - 5;
    if (static_cast<std::int32_t>(nodes.size()) > room)
        NAS_FATAL("Error: RBE2 " + std::to_string(id) + " has more than " + std::to_string(room) +
                  " grids (VELMAR limit).\r" + card_place());
    db_create(file::RBE, i);
    db_put_int(file::RBE, i, 2, id);
    db_put_int(file::RBE, i, 5, static_cast<std::int32_t>(nodes.size()));
    for (std::size_t k = 0; k < nodes.size(); ++k) db_put_int(file::RBE, i, 6 + static_cast<std::int32_t>(k), nodes[k]);
    // The same property and key as for the stiff elements, so rigid bodies ask for the same
    // stiffness. The call gives back the set in p and the group beside it, both kept in the
    // record.
    std::int64_t p = STIFF_PROPERTY;
    std::int32_t group = 0;
    ASSIGN_RIGID_SETS(STIFF_KEY, p, group);
    const auto set = static_cast<std::int32_t>(p);
    db_put_int(file::RBE, i, 3, group);
    db_put_int(file::RBE, i, 4, set);
    db_put_int(file::RLC, set, 2, 1);
    db_put_real(file::RLC, set, 5, STIFFNESS);
}

// The reference grid's motion is the weighted mean of the motions of the
// independent grids: for every reference component d, one equation
//   sum over the grids with component d of (w_i / W_d) u_i,d  -  u_ref,d = 0,
// W_d the sum of their weights (the reference components are REFC, or the
// components of the last weight group when REFC is blank). A reference component that no independent
// grid carries has no such mean; it is left out and reported.
void NAS_RBE3() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, RIGID_CLASS);
    const std::int32_t r = READ_NODE_FIELD(3);
    const std::int32_t refc = READ_INT_FIELD(4);
    struct Term {
        std::int32_t node;
        float weight;
        std::int32_t components;
    };
    std::vector<Term> terms;
    float weight = 0.0f;
    std::int32_t components = 0;
    // Stays false until the first weight is read, so integers before it are not taken for grids.
    bool group_open = false;
    for (int s = 5; s <= CARD_FIELD_COUNT; ++s) {
        if (field_is(CARD_FIELDS[static_cast<std::size_t>(s)], "UM")) break;
        const int kind = FIELD_KIND(s);
        // A real number opens a weight group, and the integer after it is the component list. The
        // extra step past it keeps that list from being read as a grid. The fields 1.0, 123, 10,
        // 11, 2.0, 12, 20 give grids 10 and 11 with weight 1 and grid 20 with weight 2.
        if (kind == 2) {
            weight = READ_REAL_FIELD(s);
            components = READ_INT_FIELD(s + 1);
            group_open = true;
            ++s;
        } else if (kind == 1 && group_open) {
            const std::int32_t n = READ_NODE_FIELD(s);
            // Grids with no number, no components or a weight of almost zero add nothing to a mean
            // and are dropped.
            if (n != 0 && std::fabs(weight) >= 1e-9f && components != 0) terms.push_back({n, weight, components});
        }
    }
    if (r == 0 || e == 0) return;
    // The reference components in ascending order.
    const std::int32_t ref_code = digit_code(refc != 0 ? refc : components);
    for (int d = 1; d <= 6; ++d) {
        if (common::CodeDigit(ref_code, d) == 0) continue;
        float total = 0.0f;
        // Points into terms, which must not grow from here on.
        std::vector<const Term*> carrying;
        for (const Term& t : terms) {
            std::array<int, 6> td{};
            bool has = false;
            for (int k = 0, n = code_digits(t.components, td); k < n; ++k) has = has || td[static_cast<std::size_t>(k)] == d;
            if (!has) continue;
            carrying.push_back(&t);
            total += t.weight;
        }
        // The total is a divisor below, so zero has to be caught as well; weights of 1 and -1 give
        // it even though grids carry the component.
        if (carrying.empty() || total == 0.0f) {
            if (!terms.empty())
                diagnostic("RBE3 " + std::to_string(e) + ": component " + std::to_string(d) +
                           " of the reference grid is carried by no independent grid; it is not coupled");
            NOTICE("RBE3 reference components carried by no grid, not coupled (RBE3)", e);
            continue;
        }
        // Terms start at word 5 and take three words each, and one is kept for the reference grid.
        // A record of 34 words holds 10 terms, so 9 independent grids.
        const std::int32_t room = (SCRATCH_FILES[file::ICT].words - 4) / 3;
        if (static_cast<std::int32_t>(carrying.size()) + 1 > room)
            NAS_FATAL("Error: RBE3 " + std::to_string(e) + " has more than " + std::to_string(room - 1) +
                      " independent grids (VELMAR limit).\r" + card_place());
        // Drawn after the checks, so a component that is left out uses up no equation number.
        const std::int32_t eq = NEXT_EQUATION_NUMBER();
        const std::int32_t item = 2 * eq;
        db_create(file::ICT, item);
        db_put_int(file::ICT, item, 2, eq);
        db_put_real(file::ICT, item, 3, 0.0f);
        std::int32_t t = 0;
        // Appends one term: the first fills words 5 to 7, the second words 8 to 10.
        // check_couplings reads the nodes back by the same rule.
        auto add = [&](std::int32_t node, std::int32_t component, float coefficient) {
            ++t;
            db_put_int(file::ICT, item, 3 * t + 2, node);
            db_put_int(file::ICT, item, 3 * t + 3, component);
            db_put_real(file::ICT, item, 3 * t + 4, coefficient);
        };
        // Dividing by the total makes the coefficients add up to 1: weights 1 and 3 give 0.25 and
        // 0.75, and the reference grid then closes the equation with -1.
        for (const Term* term : carrying) add(term->node, d, term->weight / total);
        add(r, d, -1.0f);
        // The number of terms is known once the reference grid has been added, so it is written
        // last.
        db_put_int(file::ICT, item, 4, t);
        db_put_int(file::MAS, 4, 7, ID_TABLES.equation_count);
    }
}

}  // namespace nastran
