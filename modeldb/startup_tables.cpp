/*
 * Fills the constant tables a run starts with. The message numbers are stored as runs and expanded
 * into one word each; the face codes are stored by code with the words that share it. INIT_MSG_IDS
 * clears its tables first, while INIT_DOF_CODES writes over the existing record and also computes
 * the pressure offset from two control words.
 */
#include "modeldb/startup_tables.h"

#include "common/record_registry.h"

namespace modeldb {

GuiMsgTable GUI_MSG_TABLE;
GuiMsgTable2 GUI_MSG_TABLE2;
FaceLoadWork FACE_LOAD_WORK;

namespace {

const common::RecordReset reset_msg{[] { GUI_MSG_TABLE.reset(); }};
const common::RecordReset reset_msg2{[] { GUI_MSG_TABLE2.reset(); }};
const common::RecordReset reset_face{[] { FACE_LOAD_WORK.reset(); }};

// A run of consecutive catalogue numbers in consecutive words.
struct MsgRun {
    int first_word, last_word, first_number;
};

// Words 47 and 521-527 belong to no run and stay 0 after the reset. Both ends of a run are
// inclusive and must lie inside the table, since fill does not check them.
constexpr MsgRun kTable1[] = {
    {0, 5, 6108},      {6, 11, 6086},     {12, 12, 6093},    {13, 13, 6092},    {14, 16, 10643},
    {17, 18, 6084},    {19, 20, 10646},   {21, 24, 6099},    {25, 28, 6104},    {29, 30, 10648},
    {31, 34, 6094},    {35, 36, 5937},    {37, 46, 10650},   {48, 108, 10000},  {109, 150, 10062},
    {151, 412, 10105}, {413, 511, 10370}, {512, 520, 10470}, {528, 528, 5902},  {529, 529, 6137},
};

constexpr MsgRun kTable2[] = {
    {0, 12, 10479},  {13, 16, 10493},   {17, 114, 10498},  {115, 115, 10597}, {116, 120, 10599},
    {121, 122, 10605}, {123, 133, 10608}, {134, 134, 10620}, {135, 135, 10622}, {136, 154, 10624},
};

template <std::size_t N, std::size_t M>
void fill(std::array<std::int32_t, N>& words, const MsgRun (&runs)[M]) {
    // The run {14, 16, 10643} puts 10643, 10644 and 10645 in words 14 to 16.
    for (const MsgRun& r : runs)
        for (int w = r.first_word; w <= r.last_word; ++w)
            words[static_cast<std::size_t>(w)] = r.first_number + (w - r.first_word);
}

struct CodeRow {
    std::int32_t code;
    std::array<int, 6> words;  // 0-terminated
};

// The words count from 0, so word 1 is library 2, and face_code(2) returns 222.
constexpr CodeRow kFaceCodes[] = {
    {222, {1, 4}},
    {202, {2, 10, 60}},
    {2222, {3, 5, 41}},
    {330222, {42, 52, 62}},
    {442222, {43, 53, 61, 63, 90, 92}},
    {444444, {44, 45}},
    {3333, {71, 91, 97}},
    {660222, {93}},
};

} // namespace

void INIT_MSG_IDS() {
    GUI_MSG_TABLE.reset();
    GUI_MSG_TABLE2.reset();
    fill(GUI_MSG_TABLE.words, kTable1);
    fill(GUI_MSG_TABLE2.words, kTable2);
}

void INIT_DOF_CODES(AnalysisControl& control) {
    // A 0 is padding here, so word 0 can't be given a code by this table.
    for (const CodeRow& row : kFaceCodes)
        for (int w : row.words)
            if (w != 0) FACE_LOAD_WORK.words[static_cast<std::size_t>(w)] = row.code;
    const std::int32_t w = control.startup_words[0];
    std::int32_t& f = control.startup_words[1];
    if (f == 0) f = 1;
    // In 32-bit two's-complement arithmetic, as the offset has always been
    // formed; its users check it against their records.
    const auto base = static_cast<std::uint32_t>(w) +
                      static_cast<std::uint32_t>(w / 100) * (static_cast<std::uint32_t>(f) - 101u);
    // For w = 100a + b this comes to a * (f - 1) + b: w = 2505 gives 5 with f = 1 and 2505 + 25 *
    // (3 - 101) = 55 with f = 3. When f is below 101 the unsigned difference wraps, and the sum
    // wraps back.
    FACE_LOAD_WORK.words[99] = static_cast<std::int32_t>(base);
}

} // namespace modeldb
