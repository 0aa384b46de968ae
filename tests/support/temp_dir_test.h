#pragma once
// A test fixture that runs each test in its own fresh temporary folder: the
// programs write fixed file names in their working folder, so tests must
// never share one.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace testsupport {

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& dir() const { return dir_; }
    // Writes a file relative to the test folder.
    void write_file(const std::filesystem::path& name, const std::string& bytes) const;
    void write_file(const std::filesystem::path& name, const std::vector<std::uint8_t>& bytes) const;
    std::string read_file(const std::filesystem::path& name) const;
    std::vector<std::uint8_t> read_bytes(const std::filesystem::path& name) const;

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

} // namespace testsupport
