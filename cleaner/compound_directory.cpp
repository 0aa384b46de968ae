/*
 * Checks a compound file from its raw bytes in stages, each resting on what the one before has
 * proved: header, allocation table, directory chain, entry tree, stream chains. The first fault
 * ends the check and is returned as text; an empty string means none was found. Loading the
 * allocation table comes first because the directory and the larger streams are both followed
 * through it. The walk of the tree then collects the streams and the storage of each entry, which
 * the chain checks and their messages use. Small streams come last, as they need the mini stream
 * and its own table to be whole.
 */
#include "cleaner/compound_directory.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/wide_text.h"

namespace cleaner {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Marks an absent sibling or child link in the tree.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // larger sector numbers are markers
constexpr std::size_t kEntryBytes = 128;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian: the bytes 00 02 00 00 give 512. The top byte is widened to unsigned first,
// because shifting it by 24 as an int could run into the sign bit.
std::uint32_t u32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Positioned reads limited to the size taken at the start. The descriptor is borrowed: it is
// neither closed nor moved.
class Reader {
public:
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
        // Written as a subtraction so that a huge offset cannot overflow a sum. With size 1000,
        // 200 bytes at offset 900 are refused, since only 100 remain.
        if (offset > size_ || n > size_ - offset) return false;
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            // A short read just continues the loop. Zero, as when the file has shrunk meanwhile,
            // ends it as a failure instead of spinning forever.
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }
    std::uint64_t size() const { return size_; }

private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

std::string CompoundDirectoryFault(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "the file cannot be examined";
    const Reader file(fd, static_cast<std::uint64_t>(st.st_size));
    std::uint8_t header[512];
    if (!file.read(0, sizeof header, header) || std::memcmp(header, kSignature, 8) != 0)
        return "the header is not a compound file header";
    const unsigned shift = u16(header + 0x1E);
    // Admits sectors of 512 and 4096 bytes only, so the divisions and buffer offsets below can
    // rely on the size.
    if (shift != 9 && shift != 12) return "the header names a sector size of 2^" + std::to_string(shift);
    const std::size_t sector = std::size_t{1} << shift;
    const std::uint64_t sectors = file.size() / sector;  // the header's sector included
    // Sector 0 begins after the header's sector: with 512-byte sectors, sector 3 starts at byte
    // 2048. The sum is done in 64 bits so that large sector numbers do not wrap.
    auto sector_offset = [&](std::uint32_t s) { return (std::uint64_t{s} + 1) * sector; };

    // The allocation table: the sectors the header and its extension list.
    std::vector<std::uint32_t> table_sectors;
    const std::uint32_t table_count = u32(header + 0x2C);
    // A table cannot have more sectors than the file holds. Refusing that here also bounds the
    // memory the lists below can take.
    if (table_count > sectors) return "the header names " + std::to_string(table_count) + " table sectors";
    // The header has room for 109 table sector numbers; the rest, if there are more, are in the
    // extension sectors.
    for (int i = 0; i < 109 && table_sectors.size() < table_count; ++i) table_sectors.push_back(u32(header + 0x4C + 4 * i));
    std::vector<std::uint8_t> buffer(sector);
    // Entered only while numbers are missing, so a file with at most 109 table sectors never has
    // its extension link examined. The hop count ends a list that runs in a circle.
    for (std::uint32_t ext = u32(header + 0x44), hops = 0; table_sectors.size() < table_count; ++hops) {
        if (ext > kMaxRegular || hops > sectors || !file.read(sector_offset(ext), sector, buffer.data()))
            return "the extension of the allocation table is broken at sector " + std::to_string(ext);
        // The last four bytes of an extension sector link to the next one, so a 512-byte sector
        // supplies 127 numbers, not 128.
        for (std::size_t i = 0; i + 1 < sector / 4 && table_sectors.size() < table_count; ++i)
            table_sectors.push_back(u32(buffer.data() + 4 * i));
        ext = u32(buffer.data() + sector - 4);
    }
    std::vector<std::uint32_t> table;
    for (const std::uint32_t s : table_sectors) {
        if (s > kMaxRegular || !file.read(sector_offset(s), sector, buffer.data()))
            return "allocation table sector " + std::to_string(s) + " lies outside the file";
        // Appended in list order, which makes table[s] the sector that follows s in its chain.
        for (std::size_t i = 0; i < sector / 4; ++i) table.push_back(u32(buffer.data() + 4 * i));
    }

    // The directory: its sector chain read whole.
    std::vector<std::uint8_t> directory;
    for (std::uint32_t s = u32(header + 0x30), hops = 0; s != kEndOfChain; ++hops) {
        // The bound on s must be tested before table[s] is used; it also catches marker values
        // other than the end of the chain. The hop limit stops a looping directory.
        if (s >= table.size() || hops > sectors || !file.read(sector_offset(s), sector, buffer.data()))
            return "the directory's sector chain is broken at sector " + std::to_string(s);
        directory.insert(directory.end(), buffer.begin(), buffer.end());
        s = table[s];
    }
    const std::size_t count = directory.size() / kEntryBytes;
    if (count == 0) return "the directory is empty";
    auto entry = [&](std::size_t i) { return directory.data() + i * kEntryBytes; };
    if (entry(0)[0x42] != 5) return "entry 0 is not the root entry";

    // The tree from the root: the root's child, and from every entry its
    // left and right siblings and (storages) its child. Each entry keeps the
    // storage it lies in, for the names in the messages.
    std::vector<char> reached(count, 0);
    std::vector<std::uint32_t> parent(count, kNoEntry);
    // The root counts as reached from the start, so a link back to entry 0 is reported as a second
    // link.
    reached[0] = 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{u32(entry(0) + 0x4C), 0}};
    std::vector<std::uint32_t> streams;
    std::size_t reached_count = 1;
    // An explicit stack keeps deep or lopsided trees off the call stack. The loop ends because an
    // entry is expanded at most once: meeting it again is a fault.
    while (!pending.empty()) {
        const auto [id, storage] = pending.back();
        pending.pop_back();
        if (id == kNoEntry) continue;
        if (id >= count) return "an entry links to entry " + std::to_string(id) + " beyond the directory's " +
                                std::to_string(count) + " entries";
        if (reached[id]) return "entry " + std::to_string(id) + " is linked twice in the directory tree";
        reached[id] = 1;
        // Siblings lie in the same storage, so `storage` is passed on unchanged to both of them,
        // while the child link of a storage carries that storage's own id.
        parent[id] = storage;
        ++reached_count;
        const std::uint8_t* e = entry(id);
        const unsigned type = e[0x42];
        if (type != 1 && type != 2) return "entry " + std::to_string(id) + " in the tree has type " + std::to_string(type);
        const unsigned name_bytes = u16(e + 0x40);
        // The length is in bytes and includes the two-byte terminator: 4 is one character, 64 is
        // 31, and "Data" takes 10. name_of relies on this range to stay inside the entry.
        if (name_bytes < 4 || name_bytes > 64 || name_bytes % 2 != 0 || u16(e + name_bytes - 2) != 0)
            return "entry " + std::to_string(id) + " has a name length of " + std::to_string(name_bytes) + " bytes";
        pending.emplace_back(u32(e + 0x44), storage);
        pending.emplace_back(u32(e + 0x48), storage);
        if (type == 1) pending.emplace_back(u32(e + 0x4C), id);
        if (type == 2) streams.push_back(id);
    }
    std::size_t used = 0;
    // Type 0 marks an unused entry. The root is in both counts, so with 6 used entries and 5
    // reached the message speaks of 1 of 6.
    for (std::size_t i = 0; i < count; ++i) used += entry(i)[0x42] != 0;
    if (used > reached_count)
        return std::to_string(used - reached_count) + " of the directory's " + std::to_string(used) +
               " used entries cannot be reached from the root";

    // Every stream's sector chain, those of the streams that go included:
    // the reading library follows a chain only when it reads the stream, and
    // a loop or a break inside a stream that is left out would otherwise
    // pass unnoticed in a file that is damaged.
    auto name_of = [&](std::uint32_t id) {
        const std::uint8_t* e = entry(id);
        std::u16string name;
        // Stops short of the terminator: a length of 10 yields the four units at 0, 2, 4 and 6.
        for (unsigned i = 0; i + 2 < u16(e + 0x40); i += 2) name.push_back(static_cast<char16_t>(u16(e + i)));
        return platform::utf16_to_utf8(name);
    };
    auto stream_named = [&](std::uint32_t id) {
        std::vector<std::uint32_t> line{id};
        // Climbs to entry 0, which is left out of the path. It terminates because a parent was
        // always reached before its children.
        for (std::uint32_t p = parent[id]; p != 0 && p != kNoEntry; p = parent[p]) line.push_back(p);
        std::string path;
        for (auto it = line.rbegin(); it != line.rend(); ++it) path += (path.empty() ? "" : "/") + name_of(*it);
        return "stream \"" + path + "\"";
    };
    const bool wide_sizes = shift == 12;  // files of 512-byte sectors keep 32-bit sizes
    auto size_of = [&](const std::uint8_t* e) {
        // With 512-byte sectors the high half is ignored, whatever it contains.
        const std::uint64_t low = u32(e + 0x78), high = u32(e + 0x7C);
        return wide_sizes ? low | high << 32 : low;
    };
    // Holds, per sector, the number of the last chain that passed through it. A fresh number for
    // each chain saves clearing the table every time, and a sector seen in an earlier chain is not
    // taken for a loop.
    std::vector<std::uint32_t> fat_marks(table.size(), 0);
    std::uint32_t mark = 0;
    // Follows a chain from `start` through `links`; sectors from `limit` on
    // do not exist. Appends the sectors to `out` when given. what() names
    // the chain in the message.
    auto follow = [&](const std::vector<std::uint32_t>& links, std::vector<std::uint32_t>& marks, std::uint64_t limit,
                      std::uint32_t start, std::uint64_t needed, const auto& what,
                      std::vector<std::uint32_t>* out) -> std::string {
        // Raised before use, so the initial 0 in the marks never equals a chain's number.
        ++mark;
        std::uint64_t n = 0;
        for (std::uint32_t s = start; s != kEndOfChain; s = links[s], ++n) {
            // Both bounds are needed: the table may describe sectors past the end of the file, and
            // the file may hold sectors that the table does not cover.
            if (s >= links.size() || s >= limit)
                return "the sector chain of " + what() + " leads to sector " + std::to_string(s) +
                       ", which does not exist";
            if (marks[s] == mark) return "the sector chain of " + what() + " loops back to sector " + std::to_string(s);
            marks[s] = mark;
            if (out) out->push_back(s);
        }
        // Only a chain that is too short is a fault; extra sectors at its end are accepted.
        if (n < needed)
            return "the sector chain of " + what() + " ends after " + std::to_string(n) + " of its " +
                   std::to_string(needed) + " sectors";
        return {};
    };
    // Sectors that begin inside the file (the header's is not numbered).
    const std::uint64_t file_sectors = (file.size() + sector - 1) / sector - 1;
    // Streams smaller than this are kept in the mini stream, so their start sector counts in mini
    // sectors and must not be followed through the main table.
    const std::uint64_t cutoff = u32(header + 0x38);
    bool small_streams = false;
    for (const std::uint32_t id : streams) {
        const std::uint64_t size = size_of(entry(id));
        // An empty stream needs no sectors, and its start field is not looked at.
        if (size == 0) continue;
        if (size < cutoff) {
            small_streams = true;
            continue;
        }
        // The size is rounded up to whole sectors: 5000 bytes in 512-byte sectors need 10.
        if (std::string fault = follow(table, fat_marks, file_sectors, u32(entry(id) + 0x74),
                                       (size + sector - 1) / sector, [&] { return stream_named(id); }, nullptr);
            !fault.empty())
            return fault;
    }
    // Without small streams, the mini stream and its table are not examined.
    if (!small_streams) return {};

    // Small streams live in 64-byte sectors of the root's mini stream,
    // chained through the mini allocation table.
    constexpr std::uint64_t kMiniSector = 64;
    // The root entry's size and start sector describe the mini stream, not data of the root's own.
    const std::uint64_t mini_stream_size = size_of(entry(0));
    if (std::string fault = follow(table, fat_marks, file_sectors, u32(entry(0) + 0x74),
                                   (mini_stream_size + sector - 1) / sector,
                                   [] { return std::string("the mini stream"); }, nullptr);
        !fault.empty())
        return fault;
    std::vector<std::uint32_t> mini_table_sectors;
    // The sectors are collected in chain order, because that order decides which mini sector each
    // table entry stands for.
    if (std::string fault = follow(table, fat_marks, file_sectors, u32(header + 0x3C), u32(header + 0x40),
                                   [] { return std::string("the mini allocation table"); }, &mini_table_sectors);
        !fault.empty())
        return fault;
    std::vector<std::uint32_t> mini_table;
    for (const std::uint32_t s : mini_table_sectors) {
        // Stricter than the walk above: that accepts a last sector the file holds only in part,
        // while this read needs it whole.
        if (!file.read(sector_offset(s), sector, buffer.data()))
            return "mini allocation table sector " + std::to_string(s) + " lies outside the file";
        for (std::size_t i = 0; i < sector / 4; ++i) mini_table.push_back(u32(buffer.data() + 4 * i));
    }
    // Mini sectors are numbered separately from the file's sectors, so they need marks of their
    // own. The chain number simply goes on counting.
    std::vector<std::uint32_t> mini_marks(mini_table.size(), 0);
    // A mini stream of 1000 bytes has 16 mini sectors, the last one partly filled; a link beyond
    // them is a fault even if the mini table has room for it.
    const std::uint64_t mini_sectors = (mini_stream_size + kMiniSector - 1) / kMiniSector;
    for (const std::uint32_t id : streams) {
        const std::uint64_t size = size_of(entry(id));
        // Picks exactly the streams the first pass put off, so each non-empty stream is followed
        // once, through the table it belongs to.
        if (size == 0 || size >= cutoff) continue;
        if (std::string fault = follow(mini_table, mini_marks, mini_sectors, u32(entry(id) + 0x74),
                                       (size + kMiniSector - 1) / kMiniSector, [&] { return stream_named(id); }, nullptr);
            !fault.empty())
            return fault;
    }
    return {};
}

}  // namespace cleaner
