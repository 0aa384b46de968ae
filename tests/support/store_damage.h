#pragma once
// Random damage to a record-store file of the model database, for bounded
// fuzz tests of the programs that read model databases: a header word, an
// index word, a cut, or words of data records, each written with a value
// from the edges of what a reader meets (0, -1, small and huge counts, item
// numbers near the limits, digit codes, reals, NaN).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

namespace testsupport {

class StoreDamage {
public:
    explicit StoreDamage(std::mt19937& rng) : rng_(rng) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::uint32_t edgy() {
        switch (pick(0, 12)) {
        case 0: return 0;
        case 1: return static_cast<std::uint32_t>(-1);
        case 2: return static_cast<std::uint32_t>(pick(1, 30));
        case 3: return static_cast<std::uint32_t>(pick(-30, -1));
        case 4: return 0x7FFFFFFFu;
        case 5: return 0x80000000u;
        case 6: return static_cast<std::uint32_t>(pick(1, 120));
        case 7: return std::bit_cast<std::uint32_t>(static_cast<float>(pick(-100, 100)) * 0.25f);
        case 8: return 0x7FC00000u;  // NaN
        case 9: return static_cast<std::uint32_t>(pick(0, 7)) * 111111u;
        case 10: return static_cast<std::uint32_t>(pick(9990, 10010));
        case 11: return 0x7F800000u;  // infinity
        default: return static_cast<std::uint32_t>(rng_());
        }
    }

    // Damages one file: a header word, an index word, a cut, or one to four
    // words of its data records.
    void damage(const std::filesystem::path& path) {
        std::error_code ec;
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
        if (ec || size < 12) return;
        std::int32_t h[3] = {};
        {
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(h), sizeof h);
        }
        const std::int64_t R = h[0], C = h[1], W = h[2];
        if (R <= 0 || C < 0 || W < 0) {
            patch_word(path, 4 * pick(0, 8), edgy());
            return;
        }
        const std::int64_t L = (8 * W + R - 1) / R, X = (4 * C + R - 1) / R;
        // Words are patched inside the file only: the file never grows.
        const auto patch = [&](std::int64_t pos, std::uint32_t value) {
            if (pos >= 0 && pos + 4 <= size) patch_word(path, pos, value);
        };
        switch (pick(0, 9)) {
        case 0: patch(4 * pick(0, 8), edgy()); break;
        case 1: patch((L + 1) * R + 4 * pick(0, 40), edgy()); break;
        case 2: std::filesystem::resize_file(path, static_cast<std::uintmax_t>(pick(0, static_cast<int>(size)))); break;
        default: {
            // Ranges from a damaged header are held to what the file can hold.
            const auto records = static_cast<int>(std::clamp<std::int64_t>(size / R - (1 + L + X), 1, size));
            const auto last_word = static_cast<int>(std::clamp<std::int64_t>(R / 4 - 1, 0, size / 4));
            for (int w = pick(1, 4); w > 0; --w) {
                const std::int64_t record = pick(1, records);
                const std::int64_t word = pick(0, 9) < 7 ? pick(0, 70) : pick(0, last_word);
                patch((L + X + record) * R + 4 * word, edgy());
            }
        }
        }
    }

private:
    static void patch_word(const std::filesystem::path& path, std::int64_t pos, std::uint32_t value) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos);
        const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        f.write(reinterpret_cast<const char*>(b), 4);
    }
    std::mt19937& rng_;
};

} // namespace testsupport
