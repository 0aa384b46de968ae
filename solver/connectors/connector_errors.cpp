// The one report of a faulty connector, contact-set, bonding or stiffener
// definition: a line of the printed report, the catalogue message in an error
// box and the run end. The grounded bolt is a warning and returns.
#include <algorithm>
#include <array>

#include "common/fortran_format.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// Looks up the message for a faulty definition in constant tables and reports it. CONNECTOR_ERROR
// takes the kind and the id from CONNECTOR_STATE, so both must be set before the call, and asks
// connector_error_text for the text. That function picks a table by kind, a row by number and an
// entry by side, and from copies the entry into the result. An empty text returns silently, a
// warning is shown and returns, and everything else goes on to RUN_END.
struct Entry {
    const char* text;
    // A positive number selects the catalogue message for the box; -1 makes CONNECTOR_ERROR show
    // the report text through FATAL_BOX.
    std::int32_t catalogue;
    // When false, the report line carries no id and the catalogue message gets an empty parameter
    // list.
    bool with_id;
};

// Remote loads and every kind without a table of its own (side ignored).
constexpr std::array<Entry, 10> kRemote{{
    {" No surface defined in SL1 file at Remote Load id", 10176, true},
    {"Zero force at Remote Load id", 10177, true},
    {"Undefined coordinate system for Remote Load id", 10178, true},
    {"Source Surface is not defined for Remote Load Id", 10179, true},
    {"Solid 20-nodes are not used for Remote loading", 10180, true},
    {"Improper Elems. for Source Surface; Remote Load", 10181, true},
    {"source surfaces are improper for Remote Loading", 10182, false},
    {"Can not find two nodes on the Source surface; Remote Load=", 10183, true},
    {" The beams have zero cross product; Remote Load", 10184, true},
    {"File \".SL2\" is missing or corrupted. Remote Load id=", 10185, true},
}};

// Pins and bolts: per number the first-side and second-side entries; a null
// text prints nothing and returns.
struct Sided {
    Entry first, second;
};
// The null text makes from return an empty result, so CONNECTOR_ERROR returns at once and its
// caller carries on.
constexpr Entry kNothing{nullptr, 0, false};

// Row k - 1 holds error number k, so inserting or dropping a row would shift the later numbers.
// The second entry of the last row repeats the first entry of row 0, in step with the early return
// for number 10 in connector_error_text.
constexpr std::array<Sided, 10> kPin{{
    {{"No surface defined in SL1 file for Pin Source, Set no.", 10186, true},
     {"No surface defined in SL1 file for Pin Target; Pin id=", 10187, true}},
    {kNothing, kNothing},
    {{"Undefined rotation centers for Pin no.=", 10188, true}, {"Undefined rotation centers for Pin no.=", 10188, true}},
    {{"Source Surface is not defined for Pin no.", 10189, true}, {"Target Surface is not defined for Pin no.", 10190, true}},
    {{"Solid 20-nodes are not available for Pin; id=", 10191, true},
     {"Solid 20-nodes are not available for Pin; id=", 10191, true}},
    {{"Improper Elems. for Source Surface; Pin no.= ", 10192, true},
     {"Improper Elems. for Target Surface; Pin no.= ", 10193, true}},
    {{"source surfaces are improper for Pins/Remote Loads)", 10194, false},
     {"Target surfaces are improper for Pins/Remote Loads)", 10194, false}},
    {{"Can not find two nodes on the Source surface; Pin id=", 10195, true},
     {"Can not find two nodes on the Target surface; Pin id=", 10196, true}},
    {{" The beams have zero cross product; Pin id=", 10197, true}, {" The beams have zero cross product; Pin id=", 10197, true}},
    {{"File \".SL2\" is missing or corrupted. Pin id=", 10198, true},
     {"No surface defined in SL1 file for Pin Source, Set no.", 10186, true}},
}};

// Same row order as kPin. BOLT_LEG passes the leg as the side for numbers 8 and 9, so leg 1 reads
// the head text and leg 2 and further legs the second one: CONNECTOR_ERROR(3, 8) gives message
// 10218.
constexpr std::array<Sided, 10> kBolt{{
    {{"No surface defined in SL1 file for The Bolt head, id no.", 10207, true},
     {"Bolt Nut is not defined (Grounded Bolt), Bolt id.=", 10208, true}},
    {kNothing, kNothing},
    {{"Undefined coord. system for symmetric Bolt, id=", 10209, true}, kNothing},
    {{"Source Surface is not defined for Bolt no.", 10210, true}, {"Target Surface is not defined for Bolt no.", 10211, true}},
    {{"Solid 20-nodes are not available for Bolt; id=", 10212, true},
     {"Solid 20-nodes are not available for Bolt; id=", 10212, true}},
    {{"Improper Elems. for Source Surface; Bolt no.= ", 10213, true},
     {"Improper Elems. for Target Surface; Bolt no.= ", 10214, true}},
    {{"source surfaces are improper for Bolts/Remote Loads", 10215, false},
     {"Target surfaces are improper for Bolts/Remote Loads", 10216, false}},
    {{"Can not find two nodes on the Bolt Head; Bolt id=", 10217, true},
     {"Can not find two nodes on the Bolt Nut; Bolt id=", 10218, true}},
    {{" The beams have zero cross product; Bolt id=", 10219, true}, {" The beams have zero cross product; Bolt id=", 10219, true}},
    {{"File \".SL2\" is missing or corrupted. Bolt id=", 10220, true},
     {"No surface defined in SL1 file for The Bolt head, id no.", 10207, true}},
}};

// Ties (first) and point-to-point springs (second), side ignored.
constexpr std::array<Sided, 4> kTieSpring{{
    {{"File \".FBD\" is required for tie definition, Tie id.", 10199, true},
     {"File \".FBD\" is required for point-to-point Spring; id=", 10203, true}},
    {{"Error: Could not Locate Point 1 on any surface; Tie id=", 10200, true},
     {"Error: Could not Locate Point 1 on any surface; Spring id=", 10204, true}},
    {{"Error: Could not Locate Point 2 on any surface; Tie id=", 10201, true},
     {"Error: Could not Locate Point 2 on any surface; Spring id=", 10205, true}},
    {{"Error: Distance between points can not be zero; Tie id=", 10202, true},
     {"Error: Distance between points can not be zero; Spring id=", 10206, true}},
}};

// Contact sets. The target side of number 1 has no catalogue message of its
// own: its box shows the report text (catalogue -1).
constexpr Sided kContactNumber1{{"No SOURCE surface is defined in SL1 for The Contact set =", 10221, true},
                                {"No TARGET surface is defined in SL1 for The Contact set =", -1, true}};
// Only numbers 1 to 3 have rows; connector_error_text settles the others before it indexes this
// table by number.
constexpr std::array<Sided, 3> kContact{{
    kContactNumber1,
    {{"A SOURCE Surface is not defined in SL2 for contact set=  ", 10222, true},
     {"A TARGET Surface is not defined in SL2 for contact set=  ", 10223, true}},
    {{"Improper Elems. for Source Surface; Contact set=", 10224, true},
     {"Improper Elems. for Target Surface; Contact set=", 10225, true}},
}};

// Beam bonding (first) and stiffeners (second) for numbers 1, 4, 5, 6, 7,
// each with its two sides.
struct BondEntry {
    std::int32_t number;
    Sided bonding, stiffener;
};
// Rows are found by their number field and not by position, so the numbering may have gaps.
constexpr std::array<BondEntry, 5> kBond{{
    {1,
     {{"No Beam source is defined (in SL1) for bonding, Set no.", 10227, true},
      {"No target surface is defined for Beam bonding,  Set no.=", 10228, true}},
     {{"No Beam source is defined in file:SL1 for Stiffener, Set no.", 10234, true},
      {"No target surface is defined for the Stiffener,  Set no.=", 10235, true}}},
    {4,
     {{"Undefined beam Source for bonding, Set no.", 10229, true},
      {"Undefined Target Surface for bonding, Set no.", 10230, true}},
     {{"Undefined beam Source for Stiffener, Set no.", 10236, true},
      {"Undefined Target Surface for Stiffener, Set no.", 10237, true}}},
    {5,
     {{"Solid 20-node mesh is unacceptable for Target surface, Set=", 10231, true},
      {"Solid 20-node mesh is unacceptable for Target surface, Set=", 10231, true}},
     {{"Solid 20-node mesh is unacceptable for Target surface, Set=", 10231, true},
      {"Solid 20-node mesh is unacceptable for Target surface, Set=", 10231, true}}},
    {6,
     {{"Source mesh for bonding does not use beams, Set=", 10232, true},
      {"Source mesh for bonding does not use beams, Set=", 10232, true}},
     {{"Source mesh for stiffener does not use beams, Set=", 10238, true},
      {"Source mesh for stiffener does not use beams, Set=", 10238, true}}},
    {7,
     {{"Bonding node is not attached to a beam, Set=", 10233, true},
      {"Bonding node is not attached to a beam, Set=", 10233, true}},
     {kNothing, kNothing}},
}};

// Leaves the warning flag alone; connector_error_text sets it afterwards for the one entry that
// needs it.
ConnectorErrorText from(const Entry& e) {
    ConnectorErrorText t;
    if (e.text == nullptr) return t;
    t.line = e.text;
    t.catalogue = e.catalogue;
    t.with_id = e.with_id;
    return t;
}

} // namespace

// Any side other than 1 counts as the second. What an unlisted number gives depends on the kind:
// pins, bolts, ties, springs and the default kinds fall back to number 1, contact sets do so only
// outside 1 to 10, and bonding and stiffeners give an empty text.
ConnectorErrorText connector_error_text(std::int32_t kind, std::int32_t side, std::int32_t number) {
    const bool first = side == 1;
    switch (kind) {
    case 7: case 9: {
        const auto& table = kind == 7 ? kPin : kBolt;
        // k differs from number exactly when the number has no row: 12 gives k = 1, and the test
        // below then returns the first entry of row 0 whatever the side.
        const std::int32_t k = number >= 1 && number <= 10 ? number : 1;
        // Number 10 on the second side and unknown numbers take the first
        // side's number 1.
        if (k != number || (number == 10 && !first)) return from(table[0].first);
        ConnectorErrorText t = from(first ? table[static_cast<std::size_t>(k - 1)].first
                                          : table[static_cast<std::size_t>(k - 1)].second);
        // BOLT_LEG calls CONNECTOR_ERROR(2, 1) for a bolt without nut faces and then needs control
        // back to compute the nut point from the record, so this entry must not end the run.
        if (kind == 9 && number == 1 && !first) t.warning = true;
        return t;
    }
    case 12: case 16: {
        // Keeps the index inside the four rows: 0 or 5 becomes k = 1, which is row 0.
        const std::int32_t k = number >= 1 && number <= 4 ? number : 1;
        const Sided& s = kTieSpring[static_cast<std::size_t>(k - 1)];
        return from(kind == 12 ? s.first : s.second);
    }
    case 1: case 2: {
        // Both contact-set kinds use the contact-set texts.
        if (number >= 4 && number <= 9) return {};
        if (number == 10) return from({"File \".SL2\" is missing or corrupted. Contact Set=", 10226, true});
        // Numbers 4 to 10 have returned above, so this catches what lies below 1 or above 10 and
        // keeps the index below within the three rows.
        if (number < 1 || number > 3) return from(kContact[0].first);
        const Sided& s = kContact[static_cast<std::size_t>(number - 1)];
        return from(first ? s.first : s.second);
    }
    case 20: case 23: {
        for (const BondEntry& b : kBond)
            if (b.number == number) {
                // Kind 23 reads the bonding pair and kind 20 the stiffener pair; the side then
                // picks the entry within the pair.
                const Sided& s = kind == 23 ? b.bonding : b.stiffener;
                return from(first ? s.first : s.second);
            }
        return {};
    }
    default: {
        const std::int32_t k = number >= 1 && number <= 10 ? number : 1;
        return from(kRemote[static_cast<std::size_t>(k - 1)]);
    }
    }
}

// BOLT_LEG has no exit of its own after an error. When it finds no third node it reports number 9
// and goes straight on to divide by the length of a zero vector, so it relies on this function not
// coming back for a fatal entry.
void CONNECTOR_ERROR(std::int32_t side, std::int32_t number) {
    auto& st = CONNECTOR_STATE;
    const ConnectorErrorText t = connector_error_text(st.kind, side, number);
    if (t.line.empty()) return;
    const std::string line = t.with_id ? common::list_directed(t.line, st.connector_id) : common::list_directed(t.line);
    // The message calls take their parameters as floats; this one value serves both the warning
    // and the fatal box.
    const std::array<float, 1> id{static_cast<float>(st.connector_id)};
    if (t.warning) {
        driver::REPORT_UNIT().write(line);
        shell::MSG_SCREEN(t.catalogue, id, 2);
        return;
    }
    // The final report covers the generated nodes.
    modeldb::MODEL_COUNTS.highest_node_label =
        std::max(modeldb::MODEL_COUNTS.highest_node_label, st.next_node);
    // The report line and the id parameter are already built, but the FATAL_BOX branch below still
    // reads connector_id from the state, so the release must leave that field intact.
    release_connector_work();
    driver::REPORT_UNIT().write(line);
    if (t.catalogue > 0)
        shell::MSG_BOX(t.catalogue, t.with_id ? std::span<const float>(id) : std::span<const float>(), 2);
    else
        shell::FATAL_BOX(t.line + " " + std::to_string(st.connector_id), 2);
    driver::RUN_END();
}

} // namespace solver::connectors
