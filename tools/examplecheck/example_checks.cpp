/*
 * Finds in a printed report the values that a model's check lines ask for, and compares them with
 * the references stated there. A caller splits the report with lines_of, gets Check records from
 * checks_of, passes the well-formed ones to observed and hands the result to agrees. Tables are
 * located by their printed headings: after_last keeps what follows the last occurrence, so the
 * last printed table counts, and labelled_row and table_rows tell rows of numbers from titles and
 * text. run_status stands apart: it asks the problem's database instead of the report, through the
 * global problem name slots.
 */
#include "tools/examplecheck/example_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

#include "common/file_units.h"
#include "modeldb/master_control.h"

namespace examplecheck {

namespace {

// The numbers of a report line after a leading integer label, when the line
// is such a row: label, then only numbers.
std::optional<std::pair<long, std::vector<double>>> labelled_row(const std::string& line) {
    std::istringstream in(line);
    std::string first;
    // The label must be all digits, so a sign, a decimal point or a letter in the first word rules
    // the line out as a row.
    if (!(in >> first) || first.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::vector<double> values;
    for (std::string w; in >> w;) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        // The whole word has to be a number: "12 0.5 -1.0E-3" is row 12 with two values, while "12
        // 0.5 ELASTIC" is no row at all.
        if (end == w.c_str() || *end != '\0') return std::nullopt;
        values.push_back(v);
    }
    if (values.empty()) return std::nullopt;
    return std::make_pair(std::stol(first), values);
}

// The lines after the last occurrence of a header.
std::vector<std::string> after_last(const std::vector<std::string>& lines, const std::string& header) {
    // Starting at the end makes a missing header give an empty result, which callers then report
    // as a value not found.
    std::size_t start = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(header) != std::string::npos) start = i + 1;
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(start, lines.size())), lines.end()};
}

// The rows of the table that starts after the header: the labelled rows with
// `width` numbers up to the first other non-blank line after them.
std::vector<std::pair<long, std::vector<double>>> table_rows(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::pair<long, std::vector<double>>> rows;
    for (const auto& line : lines) {
        const auto row = labelled_row(line);
        if (row && row->second.size() == width) {
            // Titles and units between the header and the first row are passed over, because a
            // foreign line ends the table only once a row has been taken. A labelled row of
            // another width counts as foreign too, and lines of spaces never end the table.
            rows.push_back(*row);
        } else if (!rows.empty() && line.find_first_not_of(' ') != std::string::npos) {
            break;
        }
    }
    return rows;
}

// The heading is printed with spaced letters and is matched as a substring, so the spacing here
// must equal that of the report exactly.
const char* kDisplacements = " D i s p l a c e m e n t s";

} // namespace

// A final newline adds no empty line at the end, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The words are read from both ends: the kind first, the tolerance last, the value before it and
// whatever lies between as arguments. "# check: displacement 12 3 -0.05 2%" gives kind
// displacement, args 12 and 3, value -0.05 and tolerance 0.02.
std::vector<Check> checks_of(const std::string& model) {
    std::vector<Check> checks;
    for (const auto& line : lines_of(model)) {
        const std::string tag = "# check:";
        if (line.rfind(tag, 0) != 0) continue;
        std::istringstream in(line.substr(tag.size()));
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        Check c;
        c.text = line;
        // Three words are the least a check can have (kind, value, tolerance). A shorter line is
        // kept as "malformed" instead of being dropped, so that the caller can count it as a
        // failure.
        if (words.size() < 3 || words.back().back() != '%') {
            c.kind = "malformed";
            checks.push_back(c);
            continue;
        }
        c.kind = words.front();
        c.tolerance = std::stod(words.back().substr(0, words.back().size() - 1)) / 100;
        c.value = std::stod(words[words.size() - 2]);
        c.args.assign(words.begin() + 1, words.end() - 2);
        checks.push_back(c);
    }
    return checks;
}

// Each branch tests the kind together with its argument count, so a known kind with the wrong
// number of arguments falls through to "unknown check". `why` is written only on the paths that
// return nothing.
std::optional<double> observed(const Check& c, const std::vector<std::string>& report, std::string& why) {
    const auto arg = [&](std::size_t k) { return k < c.args.size() ? c.args[k] : std::string(); };
    if (c.kind == "displacement" && c.args.size() == 2) {
        const long node = std::stol(arg(0));
        const int dof = std::stoi(arg(1));
        // The first row of the node wins. A DOF outside 1 to 6 matches no row and ends in the same
        // message as an absent node.
        for (const auto& [label, v] : table_rows(after_last(report, kDisplacements), 6))
            if (label == node && dof >= 1 && dof <= 6) return v[static_cast<std::size_t>(dof - 1)];
        why = "no row of node " + arg(0) + " in the last displacement table";
        return std::nullopt;
    }
    if (c.kind == "nodal-stress" && c.args.size() == 2) {
        // Rows of the stress tables: the label, the components, the
        // equivalent stress and three principal stresses; plane elements
        // print xx, yy, xy, zz (8 numbers), solids xx, yy, zz, xy, yz, xz
        // (10 numbers).
        static const std::map<std::string, std::size_t> plane = {{"xx", 0}, {"yy", 1}, {"xy", 2}, {"zz", 3}};
        static const std::map<std::string, std::size_t> solid = {{"xx", 0}, {"yy", 1}, {"zz", 2},
                                                                 {"xy", 3}, {"yz", 4}, {"xz", 5}};
        // The solid map holds all six component names, so it also serves as the list of valid
        // ones; the plane map is a subset with another order (xy is column 2 there, column 3 for
        // solids).
        if (!solid.count(arg(1))) {
            why = "unknown component " + arg(1);
            return std::nullopt;
        }
        const long node = std::stol(arg(0));
        double sum = 0;
        int count = 0;
        for (const auto& line : after_last(report, kDisplacements)) {
            const auto row = labelled_row(line);
            if (!row || row->first != node) continue;
            const auto& columns = row->second.size() == 8 ? plane : solid;
            // The width decides which rows count. The displacement table's own rows follow the
            // same header with six numbers and would otherwise be mixed in; yz and xz are skipped
            // on plane rows, which do not print them.
            if ((row->second.size() == 8 && plane.count(arg(1))) || row->second.size() == 10) {
                sum += row->second[columns.at(arg(1))];
                ++count;
            }
        }
        // A node has a row for each element that prints it, so the result is a plain mean: rows of
        // 10 and 14 give 12.
        if (count > 0) return sum / count;
        why = "no stress row of node " + arg(0) + " after the last displacement table";
        return std::nullopt;
    }
    if (c.kind == "truss-stress" && c.args.size() == 1) {
        const long element = std::stol(arg(0));
        std::optional<double> value;
        for (const auto& line : report) {
            std::istringstream in(line);
            long label = 0;
            double force = 0, stress = 0;
            std::string state;
            // The order integer, number, state word, number identifies a truss row anywhere in the
            // report. Later matches overwrite earlier ones, so the last printed step is the one
            // returned.
            if (in >> label >> force >> state >> stress && (state == "ELASTIC" || state == "PLASTIC") && label == element)
                value = stress;
        }
        if (!value) why = "no truss stress row of element " + arg(0);
        return value;
    }
    if (c.kind == "reaction-sum" && c.args.size() == 1) {
        const int dof = std::stoi(arg(0));
        const auto rows = table_rows(after_last(report, "R e a c t i o n     F o r c e s"), 6);
        // An out-of-range DOF is refused here, before it is used as a column index below.
        if (rows.empty() || dof < 1 || dof > 6) {
            why = "no reaction table";
            return std::nullopt;
        }
        double sum = 0;
        for (const auto& r : rows) sum += r.second[static_cast<std::size_t>(dof - 1)];
        return sum;
    }
    if (c.kind == "contact-total" && c.args.size() == 1) {
        const int component = std::stoi(arg(0));
        std::optional<double> value;
        for (const auto& line : report) {
            std::istringstream in(line);
            std::string word;
            std::vector<double> v;
            double x = 0;
            if (!(in >> word) || word != "TOTAL") continue;
            while (in >> x) v.push_back(x);
            // A line without friction has three numbers, so components 4 to 6 find nothing on it
            // and leave an earlier value in place. Otherwise the last TOTAL line wins.
            if ((v.size() == 3 || v.size() == 6) && component >= 1 && component <= static_cast<int>(v.size()))
                value = v[static_cast<std::size_t>(component - 1)];
        }
        if (!value) why = "no TOTAL line of contact forces";
        return value;
    }
    if (c.kind == "contact-node" && c.args.size() == 2) {
        // Rows of the contact-force table: element, node, target, the
        // normal force (3) and its size, then the friction force (3) and its
        // size when the contact has friction.
        const long node = std::stol(arg(0));
        const int component = std::stoi(arg(1));
        std::optional<double> sum;
        for (const auto& line : after_last(report, "FORCES ON THE ACTIVE CONTACT ELEMENT(S)")) {
            if (line.find("TOTAL") != std::string::npos) break;
            std::istringstream in(line);
            long element = 0, label = 0, target = 0;
            std::vector<double> v;
            double x = 0;
            // Titles and other text fail to give three integers and are skipped.
            if (!(in >> element >> label >> target)) continue;
            while (in >> x) v.push_back(x);
            if (label != node || (v.size() != 4 && v.size() != 8) || component < 1 || component > 6) continue;
            // Components 4-6 come after the normal force's size.
            const auto at = static_cast<std::size_t>(component <= 3 ? component - 1 : component);
            // Index 3 holds the normal force's size, so component 2 reads index 1 and component 5
            // reads index 5. On a row without friction, component 4 gives index 4 of 4 numbers and
            // adds nothing, which leaves the sum empty rather than zero.
            if (at < v.size()) sum = sum.value_or(0.0) + v[at];
        }
        if (!sum) why = "no row of node " + arg(0) + " in the last contact-force table";
        return sum;
    }
    if (c.kind == "least-load-parameter" && c.args.empty()) {
        std::optional<double> value;
        const std::string tag = " Load parameter =";
        for (const auto& line : report) {
            if (line.rfind(tag, 0) != 0) continue;
            const double x = std::stod(line.substr(tag.size()));
            // The comparison is signed, not by magnitude: -0.2 is less than 0.1.
            if (!value || x < *value) value = x;
        }
        if (!value) why = "no load parameter line";
        return value;
    }
    if (c.kind == "gap-force" && c.args.size() == 1) {
        // A row: the contact node, the group, the target segments of a
        // node-to-surface gap (none for a node-to-node gap), the force in
        // exponent form, its direction and the contact point.
        const long node = std::stol(arg(0));
        for (const auto& line : after_last(report, " G A P    F O R C E S")) {
            // The next displacement heading closes the search, so rows of later tables that begin
            // with two integers are not taken for gaps.
            if (line.find(" D i s p l a c e m e n t s") != std::string::npos) break;
            std::istringstream in(line);
            long label = 0, group = 0;
            if (!(in >> label >> group) || label != node) continue;
            // The number of target segments varies, so the force is found as the first word with
            // an exponent; the integers before it have no E.
            for (std::string word; in >> word;)
                if (word.find('E') != std::string::npos) return std::stod(word);
        }
        why = "no row of node " + arg(0) + " in the last gap force table";
        return std::nullopt;
    }
    if (c.kind == "connector-axial" && c.args.size() == 1) {
        // A connector's first line: its id (3 columns), its type and
        // " Axial=" with the force.
        const long id = std::stol(arg(0));
        for (const auto& line : after_last(report, " Reaction Forces for Connectors")) {
            const auto at = line.find(" Axial=");
            if (at == std::string::npos || line.size() < 3) continue;
            // The id is cut out by its columns, since the type that follows may stand directly
            // against it. The force is likewise taken from the 12 columns after the 7 characters
            // of " Axial=".
            std::istringstream in(line.substr(0, 3));
            long label = 0;
            if (in >> label && label == id) return std::stod(line.substr(at + 7, 12));
        }
        why = "no line of connector " + arg(0) + " in the last connector reaction table";
        return std::nullopt;
    }
    why = "unknown check";
    return std::nullopt;
}

// The tolerance scales with the reference: -200 within 2% admits a difference of 4, so -203
// agrees. A reference of 0 leaves no margin and needs an exact match, and a NaN never agrees.
bool agrees(const Check& c, double got) { return std::abs(got - c.value) <= c.tolerance * std::abs(c.value); }

std::optional<Largest> largest_displacement(const std::vector<std::string>& report) {
    std::optional<Largest> largest;
    for (const auto& [label, v] : table_rows(after_last(report, kDisplacements), 6))
        for (int d = 1; d <= 3; ++d) {
            const double x = v[static_cast<std::size_t>(d - 1)];
            // Magnitudes are compared but the signed value is kept; on a tie the earlier row and
            // direction stay.
            if (!largest || std::abs(x) > std::abs(largest->value)) largest = Largest{label, d, x};
        }
    return largest;
}

std::optional<int> run_status(const std::filesystem::path& problem) {
    // The problem is named through global slots rather than an argument, so they must be set
    // before the read, and they keep this problem's name afterwards.
    common::PROBLEM_NAME_SLOTS.path[0] = problem.string();
    common::PROBLEM_NAME_SLOTS.selector = 0;
    std::int32_t status = 0;
    if (modeldb::MAS_GET_WORDS(19, 13, 1, &status, 1) != 1) return std::nullopt;
    return status;
}

} // namespace examplecheck
