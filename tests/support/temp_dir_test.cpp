/*
 * Gives each test a newly made working folder and afterwards restores the earlier one, with file
 * helpers that resolve names against the stored folder path, so they still work if a test changes
 * directory.
 */
#include "tests/support/temp_dir_test.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/temp_files.h"

namespace testsupport {

void InTempDir::SetUp() {
    previous_ = std::filesystem::current_path();
    std::string pattern = (platform::temp_root() / "tarnvale-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
}

void InTempDir::TearDown() {
    // Leave the folder before it is removed, so the process is not left in a deleted directory.
    std::filesystem::current_path(previous_);
    std::error_code ec;
    // With ec, a failed removal does not throw; setting the variable, even to nothing, keeps the
    // folder.
    if (!std::getenv("TARNVALE_KEEP_TEST_DIRS")) std::filesystem::remove_all(dir_, ec);
}

void InTempDir::write_file(const std::filesystem::path& name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir_ / name).string());
}

void InTempDir::write_file(const std::filesystem::path& name,
                           const std::vector<std::uint8_t>& bytes) const {
    write_file(name, std::string(bytes.begin(), bytes.end()));
}

std::string InTempDir::read_file(const std::filesystem::path& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // A file that cannot be opened throws, so an empty result is not mistaken for a missing file.
    if (!in) throw std::runtime_error("cannot read " + (dir_ / name).string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> InTempDir::read_bytes(const std::filesystem::path& name) const {
    const std::string s = read_file(name);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

} // namespace testsupport
