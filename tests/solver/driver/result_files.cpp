/*
 * Loads the binary files of a solver run whole into memory, picks words out of them at computed
 * offsets, and starts the runs that leave such files. A position past the end of the bytes gives
 * 0, an empty step or no write, so a test meets a wrong value rather than a read error. The run
 * helpers hand a problem name and a memory cap to the programs and collect the report text, which
 * failure_of condenses into one message.
 */
#include "tests/solver/driver/result_files.h"

#include <fstream>
#include <iterator>

#include "common/le_bytes.h"

namespace drivertest {
namespace {

// The same 132 bytes hold either eleven directory entries of 12 bytes or one node record.
constexpr std::size_t kLcnRecord = 132;

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

testsupport::ProgramOptions options(const std::filesystem::path& dir, int cap_mb) {
    auto o = testsupport::solver_run_options(dir);
    o.env["TARNVALE_MEMORY_CAP_MB"] = std::to_string(cap_mb);
    return o;
}

std::string report_of(const std::filesystem::path& dir, const std::string& stem) {
    std::ifstream report(dir / (stem + ".OUT"), std::ios::binary);
    return {std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>()};
}

} // namespace

// A result with node 0 means "not found": step() stops at numbers below 1, so no record it stored
// has that number.
LcnNode LcnStep::of(std::int32_t node) const {
    for (const auto& n : nodes)
        if (n.node == node) return n;
    return {};
}

LcnFile::LcnFile(const std::filesystem::path& path) : bytes_(bytes_of(path)) {}

std::int32_t LcnFile::header(int word) const {
    const auto at = 4 * static_cast<std::size_t>(word);
    return at + 4 <= bytes_.size() ? common::get_i32(&bytes_[at]) : 0;
}

LcnStep LcnFile::step(std::int32_t step, std::int32_t count) const {
    LcnStep s;
    // Steps count from 1 and one header record comes first: step 12 gives record 1 + 11 / 11 = 2,
    // entry 0, hence byte 264.
    const std::size_t entry =
        kLcnRecord * static_cast<std::size_t>(1 + (step - 1) / 11) + 12 * static_cast<std::size_t>((step - 1) % 11);
    if (step < 1 || entry + 12 > bytes_.size()) return s;
    s.first = common::get_i32(&bytes_[entry]);
    s.a = common::get_f32(&bytes_[entry + 4]);
    s.b = common::get_f32(&bytes_[entry + 8]);
    for (std::int32_t k = 0; k < count && s.first > 0; ++k) {
        const std::size_t r = kLcnRecord * static_cast<std::size_t>(s.first - 1 + k);
        if (r + kLcnRecord > bytes_.size()) break;
        LcnNode n;
        n.node = common::get_i32(&bytes_[r]);
        // Numbers must be positive and rising; after nodes 3 and 7, a 5 ends the block.
        if (n.node <= 0 || (!s.nodes.empty() && n.node <= s.nodes.back().node)) break;
        for (std::size_t d = 0; d < 6; ++d) {
            // The number takes 4 bytes, six doubles 48 and each set of six floats 24, hence the
            // offsets 4, 52, 76 and 100.
            n.disp[d] = common::get_f64(&bytes_[r + 4 + 8 * d]);
            n.vel[d] = common::get_f32(&bytes_[r + 52 + 4 * d]);
            n.acc[d] = common::get_f32(&bytes_[r + 76 + 4 * d]);
            n.reaction[d] = common::get_f32(&bytes_[r + 100 + 4 * d]);
        }
        s.nodes.push_back(n);
    }
    return s;
}

std::int32_t mas_word(const std::filesystem::path& mas, int item, int word) {
    const auto bytes = bytes_of(mas);
    if (bytes.size() < 4) return 0;
    const std::int32_t R = common::get_i32(bytes.data());
    // R is the record length in bytes, read from the file's first word. Four records precede item
    // 1, so item 19, word 13 is at 22 R + 52.
    const auto at = static_cast<std::size_t>((item + 3) * R + 4 * word);
    return at + 4 <= bytes.size() ? common::get_i32(&bytes[at]) : 0;
}

void put_mas_word(const std::filesystem::path& mas, int item, int word, std::uint32_t value) {
    auto bytes = bytes_of(mas);
    if (bytes.size() < 4) return;
    const std::int32_t R = common::get_i32(bytes.data());
    const auto at = static_cast<std::size_t>((item + 3) * R + 4 * word);
    if (at + 4 > bytes.size()) return;
    common::put_i32(&bytes[at], static_cast<std::int32_t>(value));
    // The file is written back whole at its old size, with four bytes changed.
    std::ofstream out(mas, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

testsupport::SolverRun make_and_run(const std::filesystem::path& dir, const std::string& stem,
                                    const std::string& description, int cap_mb) {
    const auto model = dir / (stem + ".model");
    {
        // The inner scope closes the stream, so the description is on disk before make-model
        // starts.
        std::ofstream file(model, std::ios::binary);
        file << description;
    }
    testsupport::SolverRun run;
    run.make = testsupport::run_program("make-model", {model.string(), stem}, options(dir, cap_mb));
    if (run.make.exit_code != 0) return run;
    run.solver = testsupport::run_program("NOLVA", {"-batch", stem}, options(dir, cap_mb));
    run.report = report_of(dir, stem);
    return run;
}

std::string failure_of(const testsupport::SolverRun& run, const std::filesystem::path& mas) {
    if (run.make.exit_code != 0) return "make-model: " + run.make.err;
    if (mas_word(mas, 19, 13) != 0) return "not converged:\n" + run.report.substr(0, 6000);
    return "";
}

testsupport::SolverRun run_again(const std::filesystem::path& dir, const std::string& stem, int cap_mb) {
    testsupport::SolverRun run;
    // failure_of looks at this code first and would otherwise blame make-model.
    run.make.exit_code = 0;  // the model is the one already there
    run.solver = testsupport::run_program("NOLVA", {"-batch", stem}, options(dir, cap_mb));
    run.report = report_of(dir, stem);
    return run;
}

} // namespace drivertest
