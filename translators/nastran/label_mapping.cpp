/*
 * Converts grid and element labels between the input deck and the output model. NODE_LABEL and
 * ELEMENT_LABEL check a label, replace it by a sequential number when the renumber flag is 2, and
 * then add the offset; the DEFINED_ELEMENT functions look numbers up without giving any out, and
 * node_label_of and element_label_of go the other way. All of them share LABEL_MAPS, which
 * allocate_label_maps has to set up first, because the maps are indexed without a null test. A
 * label or number out of range ends the run through LIMIT_ERROR. At the end WRITE_RENUMBER_REPORT
 * lists the maps and the echoed lines.
 */
#include "translators/nastran/label_mapping.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "modeldb/memory_helpers.h"
#include "modeldb/record_store.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"

namespace nastran {
namespace {

std::string i8(std::int64_t v) { return common::fmt_i(v, 8); }

// Joins fields 0 to 3 of the current card at full width, so that a limit message shows the user
// which card stopped the run.
std::string card_line() {
    std::string s;
    for (int i = 0; i <= 3; ++i) s.append(CARD_FIELDS[static_cast<std::size_t>(i)].data(), FIELD_WIDTH);
    return s;
}

// The table is one flat block with a row of LABEL_LIMIT entries per class, and both arguments
// count from 1: class 2, index 3 lies at offset LABEL_LIMIT + 2. Nothing is checked here, so
// callers must pass a class from 1 to ELEMENT_CLASSES and an index that is not 0. The reference
// lets ELEMENT_LABEL fill the entry in place.
std::int32_t& element_number_entry(int element_class, std::int32_t index) {
    return LABEL_MAPS.element_number_table[static_cast<std::size_t>(element_class - 1) * LABEL_LIMIT +
                                           static_cast<std::size_t>(index - 1)];
}

// Keeps the inverse of the maps, number to label. The list grows to the number given, and 0 marks
// a slot without a label.
void remember_label(std::vector<std::int32_t>& labels, std::int32_t number, std::int32_t label) {
    if (labels.size() <= static_cast<std::size_t>(number)) labels.resize(static_cast<std::size_t>(number) + 1, 0);
    labels[static_cast<std::size_t>(number)] = label;
}

// n is the number without its offset and number the one with it; the latter comes back when n lies
// outside the list or has no label, so a message still has something to show.
std::int32_t label_of(const std::vector<std::int32_t>& labels, std::int32_t n, std::int32_t number) {
    return n >= 0 && static_cast<std::size_t>(n) < labels.size() && labels[static_cast<std::size_t>(n)] != 0
               ? labels[static_cast<std::size_t>(n)]
               : number;
}

// The report is opened in binary mode, so the line end is written out here and is the same on
// every platform.
void write_line(std::FILE* f, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fwrite("\r\n", 1, 2, f);
}

}  // namespace

// Frees earlier maps first, so a second run starts from none. Without renumbering nothing is
// allocated, which is why the other functions test the flag before they touch a map.
void allocate_label_maps() {
    LABEL_MAPS.release();
    if (IMPORTER_SETTINGS.renumber_flag != 2) {
        LABEL_MAPS.input_label_limit = LABEL_LIMIT;
        return;
    }
    LABEL_MAPS.input_label_limit = RENUMBER_INPUT_LIMIT;
    // Zeroed blocks indexed by the label itself; untouched pages cost nothing.
    const std::int64_t entries = std::int64_t{RENUMBER_INPUT_LIMIT} + 1;
    // The extra entry makes the largest permitted label, RENUMBER_INPUT_LIMIT, a valid index. In
    // all three blocks 0 means that nothing has been given out yet, so they must start zeroed.
    modeldb::MEM_CALLOC(LABEL_MAPS.node_map, entries, 4);
    modeldb::MEM_CALLOC(LABEL_MAPS.element_index_map, entries, 4);
    modeldb::MEM_CALLOC(LABEL_MAPS.element_number_table, std::int64_t{ELEMENT_CLASSES} * LABEL_LIMIT, 4);
    if (!LABEL_MAPS.node_map || !LABEL_MAPS.element_index_map || !LABEL_MAPS.element_number_table)
        NAS_FATAL("Error: Not enough memory for renumbering.\rPlease translate without renumbering.");
}

// Label 0 stands for no grid and comes back as 0, without the offset. With renumbering, an offset
// of 100 and a counter still at 0, the labels 5000, 20, 5000 give 101, 102, 101: the second 5000
// finds its map entry filled.
std::int32_t NODE_LABEL(std::int32_t label) {
    if (label == 0) return 0;
    // Has to come before the map is indexed, since the map ends at this limit.
    if (label > LABEL_MAPS.input_label_limit) LIMIT_ERROR(5, 0);
    // A negative label names no grid; it would index the map below its start.
    if (label < 0) LIMIT_ERROR(2, 0);
    // The report walks the map only up to this label, so it must be raised for each label
    // accepted.
    LABEL_MAPS.highest_node_label = std::max(LABEL_MAPS.highest_node_label, label);
    // Held in 64 bits so that adding the offset cannot overflow before the limits are tested.
    std::int64_t n = label;
    if (IMPORTER_SETTINGS.renumber_flag == 2) {
        std::int32_t& entry = LABEL_MAPS.node_map[label];
        if (entry == 0) {
            entry = ++LABEL_MAPS.next_node;
            remember_label(LABEL_MAPS.node_label_of_number, entry, label);
        }
        n = entry;
    }
    // The offset is added after the map lookup; the map and the inverse list hold numbers without
    // it. The limits are then tested on the sum, which a negative offset can take below 0.
    n += IMPORTER_SETTINGS.node_offset;
    if (n > LABEL_LIMIT) LIMIT_ERROR(1, 0);
    if (n < 0) LIMIT_ERROR(2, 0);
    return static_cast<std::int32_t>(n);
}

// Works in two steps: the label gets a dense index, and index and class together get the number.
// One label used in two classes therefore becomes two elements: with fresh maps, label 700 in
// class 1 gives 1, in class 2 gives 2, and in class 1 again 1. The dense index keeps the table at
// LABEL_LIMIT entries per class instead of one for each possible input label.
std::int32_t ELEMENT_LABEL(std::int32_t label, int element_class) {
    if (label == 0) return 0;
    if (label > LABEL_MAPS.input_label_limit) LIMIT_ERROR(6, 0);
    if (label < 0) LIMIT_ERROR(4, 0);
    // An unknown class is counted as class 1, which keeps the table index inside its block.
    if (element_class < 1 || element_class > ELEMENT_CLASSES) element_class = 1;
    LABEL_MAPS.highest_element_label = std::max(LABEL_MAPS.highest_element_label, label);
    std::int64_t n = label;
    if (IMPORTER_SETTINGS.renumber_flag == 2) {
        std::int32_t& index = LABEL_MAPS.element_index_map[label];
        if (index == 0) {
            // The number table has room for LABEL_LIMIT distinct labels.
            if (LABEL_MAPS.distinct_elements >= LABEL_LIMIT) LIMIT_ERROR(3, 0);
            index = ++LABEL_MAPS.distinct_elements;
        }
        std::int32_t& number = element_number_entry(element_class, index);
        if (number == 0) {
            // One counter serves all classes, so numbers stay unique across them. It is tested
            // before it is raised and cannot pass LABEL_LIMIT.
            if (LABEL_MAPS.next_element >= LABEL_LIMIT) LIMIT_ERROR(3, 0);
            number = ++LABEL_MAPS.next_element;
            remember_label(LABEL_MAPS.element_label_of_number, number, label);
        }
        n = number;
    }
    n += IMPORTER_SETTINGS.element_offset;
    if (n > LABEL_LIMIT) LIMIT_ERROR(3, 0);
    if (n < 0) LIMIT_ERROR(4, 0);
    return static_cast<std::int32_t>(n);
}

namespace {
// The output number of an element label under the offset, when that element exists.
std::int32_t existing_element(std::int64_t number) {
    // Callers pass the number without its offset. The range is tested before the cast to 32 bits
    // and the record lookup.
    number += IMPORTER_SETTINGS.element_offset;
    if (number < 1 || number > LABEL_LIMIT) return 0;
    return db_exists(file::ELE, static_cast<std::int32_t>(number)) ? static_cast<std::int32_t>(number) : 0;
}
}  // namespace

// Labels out of range give 0 here instead of a limit error, and neither the counters nor the
// highest label change.
std::int32_t DEFINED_ELEMENT(std::int32_t label) {
    if (label <= 0 || label > LABEL_MAPS.input_label_limit) return 0;
    if (IMPORTER_SETTINGS.renumber_flag != 2) return existing_element(label);
    const std::int32_t index = LABEL_MAPS.element_index_map[label];
    // Index 0 means ELEMENT_LABEL has not seen this label, and it would point before the start of
    // a table row.
    if (index == 0) return 0;
    // Element ids are unique among the element cards, so one class at most
    // holds an element of this label.
    for (int c = 1; c <= ELEMENT_CLASSES; ++c)
        if (const std::int32_t n = element_number_entry(c, index); n != 0)
            if (const std::int32_t e = existing_element(n)) return e;
    return 0;
}

std::vector<std::int32_t> DEFINED_ELEMENTS_IN_RANGE(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> found;
    // Clamping both ends first keeps a range with a huge upper end from looping past the labels
    // that can exist.
    first = std::max(first, 1);
    last = std::min(last, LABEL_MAPS.input_label_limit);
    if (first > last) return found;
    if (IMPORTER_SETTINGS.renumber_flag != 2) {
        for (std::int32_t label = first; label <= last; ++label)
            if (const std::int32_t e = existing_element(label)) found.push_back(e);
        return found;
    }
    // Sequential numbers: the numbers given out (fewer than the labels a
    // range may span), each by its label.
    std::vector<std::pair<std::int32_t, std::int32_t>> by_label;
    const auto& labels = LABEL_MAPS.element_label_of_number;
    for (std::size_t n = 1; n < labels.size(); ++n)
        if (labels[n] >= first && labels[n] <= last)
            if (const std::int32_t e = existing_element(static_cast<std::int64_t>(n))) by_label.emplace_back(labels[n], e);
    // Numbers follow first appearance, not label order. If labels 30, 20, 10 got 1, 2, 3 with no
    // offset, the range 10 to 20 collects (20, 2), (10, 3) and returns 3, 2.
    std::sort(by_label.begin(), by_label.end());
    for (const auto& [label, e] : by_label) found.push_back(e);
    return found;
}

// Undoes NODE_LABEL: the offset comes off first, then the inverse list is read. With offset 100
// and label 20 numbered 2, output node 102 gives 20.
std::int32_t node_label_of(std::int32_t number) {
    const std::int64_t n = std::int64_t{number} - IMPORTER_SETTINGS.node_offset;
    if (IMPORTER_SETTINGS.renumber_flag != 2) return static_cast<std::int32_t>(n);
    return label_of(LABEL_MAPS.node_label_of_number, static_cast<std::int32_t>(n), number);
}

std::int32_t element_label_of(std::int32_t number) {
    const std::int64_t n = std::int64_t{number} - IMPORTER_SETTINGS.element_offset;
    if (IMPORTER_SETTINGS.renumber_flag != 2) return static_cast<std::int32_t>(n);
    return label_of(LABEL_MAPS.element_label_of_number, static_cast<std::int32_t>(n), number);
}

// Builds text only and stops nothing. Kinds 1 to 4 quote the current card; 5 and 6 quote the input
// limit in force, which depends on the renumber flag; value is used by kind 7 alone.
std::string limit_message(int kind, std::int32_t value) {
    const std::string renumber = "Please use renumber or check offset for NASTRAN input card";
    switch (kind) {
    case 1: return "Error: Node label is greater than " + i8(LABEL_LIMIT) + "\r" + renumber + "\r" + card_line() + "\r";
    case 2: return "Error: Node label is less than 0.\r" + renumber + "\r" + card_line() + "\r";
    case 3: return "Error: Element label is greater than " + i8(LABEL_LIMIT) + "\r" + renumber + "\r" + card_line() + "\r";
    case 4: return "Error: Element label is less than 0\r" + renumber + "\r" + card_line() + "\r";
    case 5:
        return "Error: NASTRAN grid label is greater than " + i8(LABEL_MAPS.input_label_limit) +
               "\rPlease reduce grid label in NASTRAN input file\r";
    case 6:
        return "Error: NASTRAN element label is greater than" + i8(LABEL_MAPS.input_label_limit) +
               "\rPlease reduce element label in your NASTRAN input\r";
    case 7:
        return "Error: VELMAR tapered beam can not accept offset.\rCheck for NASTRAN property id number " +
               i8(value) + "\rFor NASTRAN CBEAM or PBEAM cards remove offset vector\r" +
               "Press OK if you wish to continue anyway";
    case 8: return "Error: Number of real constants exceeds VELMAR limit.";
    case 9: return "Error: Number of material properties exceeds VELMAR limit.";
    case 10: return "Error: Number of coordinate systems exceeds VELMAR limit.";
    default: return "Error: VELMAR limit exceeded.";
    }
}

void LIMIT_ERROR(int kind, std::int32_t value) {
    ImporterServices& sv = importer_services();
    const std::string text = limit_message(kind, value).substr(0, 240);
    if (kind == 7) {
        // Answer 5 returns to the caller with the model untouched. Any other answer ends the run
        // in NAS_CLOSE, which must not return, or the deletion below would follow.
        if (message_box(text, 33) == 5) return;
        sv.beep();
        sv.mark_incomplete();
        NAS_CLOSE();
    }
    // The databases are closed before they are deleted, and both happen before the message is
    // shown, so no partial model is left while it waits.
    modeldb::DB_CLOSE_ALL();
    modeldb::DB_DELETE_ALL();
    message_box(text, 2);
    sv.beep();
    sv.mark_incomplete();
    NAS_CLOSE();
}

// A text of 200 characters is kept as three lines of 80, 80 and 40; an empty text still adds one
// blank line.
void NAS_ECHO_LINE(const std::string& text, int row, int column, int fore, int back) {
    screen_text(text, row, column, fore, back);
    // The report is written at the end of the run; the line is kept for it
    // (80 characters to a line) and shown beside the screen now.
    for (std::size_t i = 0; i < text.size() || i == 0; i += 80) CARD_STATE.echo_lines.push_back(text.substr(i, 80));
    diagnostic(text);
}

void WRITE_RENUMBER_REPORT() {
    if (IMPORTER_SETTINGS.renumber_flag != 2) return;
    ImporterServices& sv = importer_services();
    const std::string name = sv.work_file_name(".INF");
    std::remove(name.c_str());
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) NAS_FATAL("Error: The renumbering report " + name + " can not be created.");
    IMPORTER_UNITS.report = f;
    IMPORTER_UNITS.report_open = true;
    screen_clear(3, 5, 3, 50);
    write_line(f, "  List of renumbered nodes");
    write_line(f, "  Nastran input label       Renumbered output label");
    // Walks the labels upwards, so the list is sorted by input label, not by output number. Labels
    // that were never used have entry 0 and are skipped.
    for (std::int32_t i = 1; i <= LABEL_MAPS.highest_node_label; ++i) {
        const std::int32_t n = LABEL_MAPS.node_map[i];
        if (n == 0) continue;
        write_line(f, std::string(9, ' ') + common::fmt_i(i, 10) + std::string(10, ' ') +
                          common::fmt_i(std::int64_t{IMPORTER_SETTINGS.node_offset} + n, 7) + " ");
    }
    write_line(f, "  List of renumbered elements");
    write_line(f, "  Nastran input label       Renumbered output label");
    for (std::int32_t i = 1; i <= LABEL_MAPS.highest_element_label; ++i) {
        const std::int32_t index = LABEL_MAPS.element_index_map[i];
        if (index == 0) continue;
        std::string line = std::string(9, ' ') + common::fmt_i(i, 10) + std::string(10, ' ');
        // An element label gets one line, with a number for each class that used it.
        for (int c = 1; c <= ELEMENT_CLASSES; ++c) {
            const std::int32_t n = element_number_entry(c, index);
            if (n != 0) line += common::fmt_i(std::int64_t{IMPORTER_SETTINGS.element_offset} + n, 7) + " ";
        }
        write_line(f, line);
    }
    for (const std::string& line : CARD_STATE.echo_lines) write_line(f, line);
    std::fclose(f);
    IMPORTER_UNITS.report = nullptr;
    // Follows fclose, because some platforms refuse to rename an open file.
    sv.rename_output(".INF");
    IMPORTER_UNITS.report_open = false;
}

}  // namespace nastran
