#pragma once
// The model description text that make-model turns into a model database
// (the statements are listed in README.md beside this file).
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "tools/modelwriter/material_statements.h"
#include "tools/modelwriter/model_database.h"

namespace modelwriter {

// A nodal force of the description; the load files (load_files.h) take them.
struct NodalForce {
    std::int32_t node = 0;
    std::int32_t dof = 0;
    float value = 0;
    std::int32_t curve = 1;  // the time curve that scales it
};

// A node the solver generates for a condition of ".SL1" (numbered after the
// highest ".NOD" item), with the number of free DOFs it gets in ".IDA".
struct GeneratedNodeDofs {
    std::int32_t node = 0;
    std::int32_t dofs = 0;
};

// A load on the node the solver generates for a condition of ".SL1" (the
// point of a remote load); finish_connectors makes it a nodal force.
struct ConditionLoad {
    std::int32_t condition = 0;
    std::int32_t dof = 0;
    float value = 0;
    std::int32_t curve = 1;
};

struct ModelText {
    ModelDatabase db;
    std::vector<NodalForce> forces;
    std::vector<GeneratedNodeDofs> generated;
    std::vector<NodalTemperature> temperatures;
    // Node -> the time curve its prescribed values follow (curve 1 when the
    // node is not listed).
    std::map<std::int32_t, std::int32_t> motion_curves;
    std::vector<ConditionLoad> condition_loads;
};

// Reads a description; `name` names the source in error messages, which
// throw ModelError as "<name>:<line>: <what>".
ModelText parse_model_text(std::istream& in, const std::string& name);
ModelText parse_model_file(const std::string& path);

// A statement of the description: the routine that takes its words (the
// statement's name first). Groups of statements live in tables of their
// own; the parser looks a name up in each table in turn.
using Statement = std::function<void(ModelText&, const std::vector<std::string>&)>;
using StatementTable = std::map<std::string, Statement, std::less<>>;

// Names that more than one table of statements holds (the parser would take
// the first table's and never reach the other): none in a sound build.
std::vector<std::string> statements_named_twice();

// Number tokens of a statement: a 4-byte integer (decimal, or hexadecimal
// with 0x) and a 4-byte float; anything else throws ModelError.
std::int32_t int_token(const std::string& token);
float float_token(const std::string& token);

// Splits a "key=value" token; false when the token has no '='.
bool key_value(const std::string& token, std::string& key, std::string& value);

// A value token as 4 bytes: an integer ("12", "-3", "0x1F") or a float
// ("1.5", "2e-3", "7."); the prefixes "i:" and "f:" force the kind.
std::uint32_t parse_word(const std::string& token);

} // namespace modelwriter
