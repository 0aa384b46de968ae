// The cleaning core on part files built with libgsf and read back with
// olefile: what goes, what stays, that the removed bytes are gone, and that
// bad input and failures leave the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cleaner/clean_file.h"
#include "tests/cleaner/compound_fixture.h"
#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;
using cleaner::CleanOutcome;
using cleaner::CleanReport;
using cleaner::ProductChoice;
using cleaner_test::ClassId;
using cleaner_test::CompoundLayout;
using cleaner_test::Element;
using cleaner_test::random_payload;

namespace {

// The two sizes lie on either side of the format's 4096-byte cutoff, so both kinds of storage are
// tested. With 512-byte sectors, 700 bytes take 11 mini sectors of 64 bytes and 9000 bytes take 18
// ordinary ones; the loop test checks these chain lengths.
constexpr std::size_t kSmall = 700;   // kept in the mini stream
constexpr std::size_t kBig = 9000;    // kept in ordinary sectors
// No two bytes are alike, so an id that is zeroed or has its bytes reordered when the file is
// written again fails the comparison.
constexpr ClassId kRootClass = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr ClassId kStoreClass = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2,
                                 0xD1, 0xD2, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6};

// The name has 30 characters. Its look-alike in the full layout adds one more, reaching the 31 the
// format allows, and must not be taken for it.
const char* const kFlow = "0994155B-AA3F-4edb-AC0E-F92608";

// A part file with every product's elements, look-alikes beside them, and
// CAD data that must survive.
CompoundLayout full_compound_file(unsigned sector_size = 512) {
    // A new seed for each stream keeps the payloads apart. If a removed stream shared bytes with a
    // surviving one, expect_payloads_gone would find them and fail for no reason.
    std::uint64_t seed = 1;
    auto stream = [&seed](std::string path, std::size_t size) {
        return Element{std::move(path), false, random_payload(size, seed++)};
    };
    CompoundLayout layout;
    layout.sector_size = sector_size;
    // Storages on the way to a stream are not listed; its path implies them. The look-alikes
    // differ from real product names by one added character, by case, by being a storage instead
    // of a stream, or by lying under another parent.
    layout.elements = {
        stream("Model", kBig),
        stream("Header", kSmall),
        stream("ThirdPtyStore/VelmarLumisk", kSmall),
        stream("ThirdPtyStore/Vlmworks/Study1", kBig),
        stream("ThirdPtyStore/Vlmworks/Results/Mesh", kSmall),
        stream(std::string("ThirdPtyStore/") + kFlow, kBig),
        stream("ThirdPtyStore/Vlmworks2", kSmall),
        stream("ThirdPtyStore/XVelmarLumisk", kSmall),
        stream("ThirdPtyStore/0994155B-AA3F-4edb-AC0E-F926081", kSmall),
        stream("ThirdPtyStore/Other", kBig),
        stream("ThirdPty/MDI_DDMTV", kSmall),
        stream("ThirdPty/MDI_DDMTV3", kBig),
        stream("ThirdPty/VMMotionLoadMapU", kSmall),
        stream("ThirdPty/VM_MOTION_LOAD_1", kBig),
        stream("ThirdPty/XVM_MOTION_LOAD_2", kSmall),
        stream("ThirdPty/vm_motion_load_3", kSmall),
        stream("ThirdPty/VM_MOTION_LOAD_Dir/Inner", kSmall),
        stream("ThirdPty/MDI_DDMTV4", kSmall),
        stream("ThirdPtyStoreOld/Vlmworks", kSmall),
        stream("Feature/ThirdPtyStore/Vlmworks", kSmall),
        {"EmptyStorage", true, {}},
        {"EmptyStream", false, {}},
    };
    layout.root_class = kRootClass;
    // This storage loses children but stays itself, so its class id shows whether the properties
    // of a surviving storage are carried over.
    layout.storage_classes["ThirdPtyStore"] = kStoreClass;
    return layout;
}

// The added slash keeps siblings apart: "ThirdPtyStore/Vlmworks/Study1" is under
// "ThirdPtyStore/Vlmworks", while "ThirdPtyStore/Vlmworks2" is not. The comparison heeds case.
bool under(const std::string& path, const std::string& removed) {
    return path == removed || path.rfind(removed + "/", 0) == 0;
}
bool under_any(const std::string& path, const std::vector<std::string>& removed) {
    return std::any_of(removed.begin(), removed.end(), [&](const auto& r) { return under(path, r); });
}

// What must be left of `layout` once `removed` (element paths) are gone.
struct Expected {
    std::map<std::string, std::string> streams;
    // Sorted and without duplicates, because it is compared as a whole with the list read back by
    // olefile.
    std::vector<std::string> storages;
};
Expected expected_after(const CompoundLayout& layout, const std::vector<std::string>& removed) {
    Expected e;
    std::set<std::string> storages;
    for (const auto& element : layout.elements) {
        // A removed element adds no parents either, so a storage is expected only if a surviving
        // element is that storage or lies below it. In the full layout "ThirdPtyStore/Other" is
        // one of those that keep ThirdPtyStore.
        if (under_any(element.path, removed)) continue;
        if (element.storage)
            storages.insert(element.path);
        else
            e.streams[element.path] = element.data;
        // Each slash ends the path of one enclosing storage: "A/B/C" adds "A" and then "A/B". The
        // set absorbs repeats from neighbouring elements.
        for (auto slash = element.path.find('/'); slash != std::string::npos; slash = element.path.find('/', slash + 1))
            storages.insert(element.path.substr(0, slash));
    }
    e.storages.assign(storages.begin(), storages.end());
    return e;
}

// A file that can't be opened gives an empty string, the same as an empty file, so callers that
// care check for existence separately.
std::string read_all(const fs::path& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Every 32-byte piece of each removed stream's payload is absent from the
// file's bytes.
void expect_payloads_gone(const std::string& file_bytes, const CompoundLayout& layout,
                          const std::vector<std::string>& removed) {
    for (const auto& element : layout.elements) {
        if (element.storage || !under_any(element.path, removed)) continue;
        // A stream may be scattered over many sectors, so a search for its whole payload could
        // miss what is left of it. Aligned 32-byte pieces fit inside even a 64-byte mini sector. A
        // shorter tail is not searched: 700 bytes give 21 pieces and leave out the last 28.
        for (std::size_t at = 0; at + 32 <= element.data.size(); at += 32) {
            const std::string_view piece(element.data.data() + at, 32);
            // An assertion here leaves only this helper, so the calling test goes on to its next
            // check.
            ASSERT_EQ(file_bytes.find(piece), std::string::npos)
                << "bytes of removed " << element.path << " at " << at << " are still in the file";
        }
    }
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The inode tells an untouched file from one replaced by a copy with the same bytes. A failed stat
// gives 0.
ino_t inode_of(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Names of files in `dir` that the cleaner may have left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
    // The search doesn't go into subfolders, so a test that cleans a file in one must pass that
    // folder itself.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".cleaning-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// A damaged file is refused as damaged, named so in the report, and left
// byte for byte as it was.
void expect_refused_as_damaged(const fs::path& file, const ProductChoice& choice, const std::string& damaged) {
    // The three text and outcome checks keep a damaged file from passing as one without product
    // data, and from being called changed when it was not.
    const CleanReport report = cleaner::CleanFile(file.string(), choice);
    const std::string text = cleaner::report_text(report);
    EXPECT_EQ(report.outcome, CleanOutcome::Failed) << text;
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    EXPECT_NE(text.find("it was not changed"), std::string::npos) << text;
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(read_all(file) == damaged);
}

// The 4-byte little-endian word at `at` of a file's bytes.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    // Copying works at any alignment, and gives the right value because the host is little-endian
    // like the file. The caller must make sure that four bytes exist at this offset.
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The base class supplies dir() and write_file(). The tests also rely on dir() being the current
// directory, since one of them passes a relative path.
class CleanFileTest : public testsupport::InTempDir {};

TEST_F(CleanFileTest, OnlyTheTickedProductsElementsGoAndTheirBytesWithThem) {
    // "ThirdPtyStore/Vlmworks" is a storage: the report names it alone, and the checks count
    // everything below it as removed through under().
    const std::vector<std::string> store = {"ThirdPtyStore/VelmarLumisk", "ThirdPtyStore/Vlmworks",
                                            std::string("ThirdPtyStore/") + kFlow};
    // The last entry belongs here because a motion load needs the mark only somewhere in its name,
    // not at the start.
    const std::vector<std::string> motion = {"ThirdPty/MDI_DDMTV", "ThirdPty/MDI_DDMTV3", "ThirdPty/VMMotionLoadMapU",
                                             "ThirdPty/VM_MOTION_LOAD_1", "ThirdPty/XVM_MOTION_LOAD_2"};
    std::vector<std::string> everything = store;
    everything.insert(everything.end(), motion.begin(), motion.end());
    struct Case {
        const char* name;
        ProductChoice choice;
        std::vector<std::string> removed;
        unsigned sector_size = 512;
    };
    // Choosing one product at a time shows that the data of the others stays. The last case
    // repeats the full removal with 4096-byte sectors, whose size must survive as well.
    const std::vector<Case> cases = {
        {"simulation only", {.simulation = true}, {"ThirdPtyStore/Vlmworks"}},
        {"Lumisk only", {.lumisk = true}, {"ThirdPtyStore/VelmarLumisk"}},
        {"flow only", {.flow = true}, {std::string("ThirdPtyStore/") + kFlow}},
        {"the three products of ThirdPtyStore", {.simulation = true, .lumisk = true, .flow = true}, store},
        {"motion", {.motion = true}, motion},
        {"all four, 4096-byte sectors", {true, true, true, true}, everything, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir() / (std::string(c.name) + ".tvlprt");
        const CompoundLayout layout = full_compound_file(c.sector_size);
        cleaner_test::write_compound(file, layout);

        const CleanReport report = cleaner::CleanFile(file.string(), c.choice);
        ASSERT_EQ(report.outcome, CleanOutcome::Cleaned) << cleaner::report_text(report);
        // Both lists are sorted because the order of removal is not at issue here; the motion test
        // checks the part of it that matters.
        EXPECT_EQ(sorted(report.removed), sorted(c.removed));
        EXPECT_EQ(cleaner::report_text(report), "The Tarnvale file has been cleaned.");

        const auto view = cleaner_test::read_with_olefile(file);
        ASSERT_TRUE(view.opened) << view.error;
        const Expected expected = expected_after(layout, c.removed);
        // This also catches storages inside a removed one, such as
        // "ThirdPtyStore/Vlmworks/Results", that were left behind empty.
        EXPECT_EQ(view.storages, expected.storages);
        // Equal counts, together with every expected stream being found below, rule out any
        // additional stream.
        EXPECT_EQ(view.streams.size(), expected.streams.size());
        for (const auto& [path, data] : expected.streams) {
            const auto found = view.streams.find(path);
            ASSERT_NE(found, view.streams.end()) << path << " is missing";
            EXPECT_TRUE(found->second == data) << path << " changed";
        }
        EXPECT_EQ(view.sector_size, static_cast<int>(c.sector_size));
        EXPECT_EQ(view.root_class, cleaner_test::class_id_text(kRootClass));
        EXPECT_EQ(view.storage_classes.at("ThirdPtyStore"), cleaner_test::class_id_text(kStoreClass));

        // olefile sees only what the directory lists. Searching the raw bytes also covers sectors
        // no stream uses, where removed data could otherwise linger.
        expect_payloads_gone(read_all(file), layout, c.removed);
        EXPECT_TRUE(leftovers(dir()).empty());
    }
}

TEST_F(CleanFileTest, MotionLoadsAreStreamsWithTheCaseSensitiveMark) {
    // The three fixed names first, in order; then the collected loads.
    const fs::path file = dir() / "motion.tvlasm";
    cleaner_test::write_compound(file, full_compound_file());
    const CleanReport report = cleaner::CleanFile(file.string(), {.motion = true});
    ASSERT_EQ(report.outcome, CleanOutcome::Cleaned);
    // An assertion, because the next check steps three entries past the start. The two collected
    // loads after them may come in either order.
    ASSERT_EQ(report.removed.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(report.removed.begin(), report.removed.begin() + 3),
              (std::vector<std::string>{"ThirdPty/MDI_DDMTV", "ThirdPty/MDI_DDMTV3", "ThirdPty/VMMotionLoadMapU"}));
    const auto view = cleaner_test::read_with_olefile(file);
    EXPECT_TRUE(view.streams.count("ThirdPty/vm_motion_load_3"));
    EXPECT_TRUE(view.streams.count("ThirdPty/VM_MOTION_LOAD_Dir/Inner"));
    EXPECT_TRUE(view.streams.count("ThirdPty/MDI_DDMTV4"));
    EXPECT_FALSE(view.streams.count("ThirdPty/XVM_MOTION_LOAD_2"));
}

TEST_F(CleanFileTest, NamesMatchIgnoringCaseAsTheFileFormatComparesThem) {
    const fs::path file = dir() / "upper.tvlprt";
    CompoundLayout layout;
    // The third stream shows the limit of the rule: fixed names match in any case, but the
    // motion-load mark is looked for exactly as written, so the lower-case load stays.
    layout.elements = {{"THIRDPTYSTORE/VLMWORKS", false, random_payload(kSmall, 90)},
                     {"thirdpty/mdi_ddmtv", false, random_payload(kSmall, 91)},
                     {"thirdpty/vm_motion_load_9", false, random_payload(kSmall, 92)}};
    cleaner_test::write_compound(file, layout);
    const CleanReport report = cleaner::CleanFile(file.string(), {.simulation = true, .motion = true});
    ASSERT_EQ(report.outcome, CleanOutcome::Cleaned);
    // The report gives the names as the file spells them, not as the product list does.
    EXPECT_EQ(report.removed, (std::vector<std::string>{"THIRDPTYSTORE/VLMWORKS", "thirdpty/mdi_ddmtv"}));
    const auto view = cleaner_test::read_with_olefile(file);
    EXPECT_EQ(view.streams.size(), 1u);
    EXPECT_TRUE(view.streams.count("thirdpty/vm_motion_load_9"));
}

TEST_F(CleanFileTest, NothingToRemoveLeavesTheFileUntouched) {
    struct Case {
        const char* name;
        std::vector<Element> elements;
        ProductChoice choice;
    };
    // Each case stops the search at a different point: the parent is missing, is a stream instead
    // of a storage, holds only another product's data or look-alikes, or the file has no elements
    // at all.
    const std::vector<Case> cases = {
        {"no ThirdPtyStore", {{"Model", false, "cad"}, {"ThirdPty/MDI_DDMTV", false, "m"}}, {.simulation = true}},
        {"ThirdPtyStore is a stream", {{"ThirdPtyStore", false, "not a storage"}}, {.simulation = true, .flow = true}},
        {"ThirdPtyStore without the element", {{"ThirdPtyStore/VelmarLumisk", false, "l"}}, {.simulation = true}},
        {"no ThirdPty", {{"ThirdPtyStore/Vlmworks", false, "w"}}, {.motion = true}},
        {"ThirdPty with look-alikes only",
         {{"ThirdPty/vm_motion_load_1", false, "a"}, {"ThirdPty/VM_MOTION_LOAD_X/Inner", false, "b"},
          {"ThirdPty/MDI_DDMTV2", false, "c"}},
         {.motion = true}},
        {"an empty compound file", {}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir() / (std::string(c.name) + ".tvlprt");
        cleaner_test::write_compound(file, {.elements = c.elements});
        const std::string before = read_all(file);
        // Equal bytes alone would not show that the file was left in place: cleaning puts a
        // replacement under the same name, which would have another inode.
        const ino_t inode = inode_of(file);
        const CleanReport report = cleaner::CleanFile(file.string(), c.choice);
        EXPECT_EQ(report.outcome, CleanOutcome::NothingFound);
        EXPECT_TRUE(report.removed.empty());
        EXPECT_EQ(cleaner::report_text(report),
                  "The Tarnvale file holds no data of the selected products; it was not changed.");
        EXPECT_TRUE(read_all(file) == before);
        EXPECT_EQ(inode_of(file), inode);
    }
    EXPECT_TRUE(leftovers(dir()).empty());
}

TEST_F(CleanFileTest, ACleanedFileHasNothingMoreToRemove) {
    const fs::path file = dir() / "twice.tvlprt";
    cleaner_test::write_compound(file, full_compound_file());
    ::chmod(file.c_str(), 0640);
    const ProductChoice all{true, true, true, true};
    ASSERT_EQ(cleaner::CleanFile(file.string(), all).outcome, CleanOutcome::Cleaned);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits. A replacement created with default permissions would
    // usually not end up with 0640, so the mode must have been copied.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replacement keeps the original's permissions";
    // The second run asks the cleaner itself whether anything it looks for is left, independently
    // of olefile.
    EXPECT_EQ(cleaner::CleanFile(file.string(), all).outcome, CleanOutcome::NothingFound);
}

TEST_F(CleanFileTest, PathsAreFollowedToTheFileTheyName) {
    const ProductChoice sim{.simulation = true};
    fs::create_directory(dir() / "parts");
    // A symbolic link: the file it names is cleaned, the link stays a link.
    cleaner_test::write_compound(dir() / "parts/real.tvlprt", full_compound_file());
    // The link's target is relative to the folder that holds the link.
    fs::create_symlink("parts/real.tvlprt", dir() / "link.tvlprt");
    EXPECT_EQ(cleaner::CleanFile((dir() / "link.tvlprt").string(), sim).outcome, CleanOutcome::Cleaned);
    // Putting the replacement at the path as given would turn the link into an ordinary file and
    // leave the real part uncleaned, so the link has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(dir() / "link.tvlprt"));
    EXPECT_FALSE(cleaner_test::read_with_olefile(dir() / "parts/real.tvlprt").streams.count(
        "ThirdPtyStore/Vlmworks/Study1"));
    EXPECT_TRUE(leftovers(dir() / "parts").empty());

    // A relative path typed with '\' separators and another case.
    cleaner_test::write_compound(dir() / "parts/Typed.tvlprt", full_compound_file());
    // On Linux a backslash is an ordinary character in a name and case matters, so opening this
    // path as it stands would fail. The cleaner has to turn the separator and find "Typed.tvlprt"
    // by a search that ignores case.
    EXPECT_EQ(cleaner::CleanFile("parts\\typed.TVLPRT", sim).outcome, CleanOutcome::Cleaned);
    EXPECT_FALSE(cleaner_test::read_with_olefile(dir() / "parts/Typed.tvlprt").streams.count(
        "ThirdPtyStore/Vlmworks/Study1"));
}

TEST_F(CleanFileTest, BadInputAnswersClearlyAndLeavesTheFileAlone) {
    const ProductChoice all{true, true, true, true};
    cleaner_test::write_compound(dir() / "valid.tvlprt", full_compound_file());
    const std::string valid = read_all(dir() / "valid.tvlprt");
    struct Case {
        const char* name;
        // A function, so that each input is created only when its case runs and the path comes
        // back with it.
        std::function<fs::path()> make;
        CleanOutcome outcome;
        std::string text_part;  // part of the message
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return dir() / "nothing.tvlprt"; }, CleanOutcome::Missing, "does not exist"},
        {"a folder",
         [&] {
             fs::create_directory(dir() / "folder.tvlprt");
             return dir() / "folder.tvlprt";
         },
         CleanOutcome::NotAFile, "is not a file"},
        {"plain text",
         [&] {
             write_file("notes.tvlprt", "Just some text, not a compound file at all.\n");
             return dir() / "notes.tvlprt";
         },
         CleanOutcome::NotCompound, "not a compound file"},
        {"empty file",
         [&] {
             write_file("empty.tvlprt", "");
             return dir() / "empty.tvlprt";
         },
         CleanOutcome::NotCompound, "not a compound file"},
        {"truncated compound file",
         [&] {
             // The first 1024 bytes hold the header and one 512-byte sector. The signature is
             // therefore intact, yet the answer must still be that this is no compound file.
             write_file("cut.tvlprt", valid.substr(0, 1024));
             return dir() / "cut.tvlprt";
         },
         CleanOutcome::NotCompound, "not a compound file"},
        {"read-only",
         [&] {
             cleaner_test::write_compound(dir() / "ro.tvlprt", full_compound_file());
             ::chmod((dir() / "ro.tvlprt").c_str(), 0444);
             return dir() / "ro.tvlprt";
         },
         CleanOutcome::ReadOnly, "is read-only"},
        {"hard-linked",
         [&] {
             cleaner_test::write_compound(dir() / "linked.tvlprt", full_compound_file());
             // Replacing the file under one name would leave the other name on the old data, so a
             // file with a second hard link is refused rather than half cleaned.
             fs::create_hard_link(dir() / "linked.tvlprt", dir() / "other-name.tvlprt");
             return dir() / "linked.tvlprt";
         },
         CleanOutcome::Failed, "hard links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.make();
        const bool existed = fs::exists(file);
        // A folder has no bytes to read, and the missing file must stay missing; for these two
        // only existence is compared.
        const std::string before = existed && fs::is_regular_file(file) ? read_all(file) : "";
        const CleanReport report = cleaner::CleanFile(file.string(), all);
        EXPECT_EQ(report.outcome, c.outcome) << cleaner::report_text(report);
        const std::string text = cleaner::report_text(report);
        EXPECT_NE(text.find(c.text_part), std::string::npos) << text;
        EXPECT_NE(text.find(file.string()), std::string::npos) << "the message names the file: " << text;
        EXPECT_EQ(fs::exists(file), existed);
        if (existed && fs::is_regular_file(file)) {
            EXPECT_TRUE(read_all(file) == before);
        }
    }
    EXPECT_TRUE(leftovers(dir()).empty());
}

// Offsets in `bytes` of the directory entries of a compound file, in
// directory order (its allocation table listed in the header).
std::vector<std::size_t> directory_entries(const std::string& bytes) {
    auto u32 = [&](std::size_t at) { return u32_at(bytes, at); };
    // The header stores the sector size as a power of two: 9 means 512 bytes and 12 means 4096.
    const std::size_t sector = std::size_t{1} << (static_cast<unsigned char>(bytes[0x1E]));
    std::vector<std::uint32_t> table;
    // The header gives the number of allocation-table sectors at 0x2C and lists up to 109 of them
    // from 0x4C on. Sector s starts at (s + 1) * sector because the header takes the first
    // sector's place.
    for (std::uint32_t i = 0; i < u32(0x2C) && i < 109; ++i)
        for (std::size_t k = 0; k < sector / 4; ++k) table.push_back(u32((u32(0x4C + 4 * i) + 1) * sector + 4 * k));
    std::vector<std::size_t> entries;
    // The directory is a sector chain too, starting at the number in 0x30. The end mark is larger
    // than any table index and so ends the loop. Entries take 128 bytes and are collected in
    // order, so an entry's number in the file is its index in the result. A looped chain would
    // never end, so pass only intact files.
    for (std::uint32_t s = u32(0x30); s < table.size(); s = table[s])
        for (std::size_t e = 0; e < sector; e += 128) entries.push_back((s + 1) * sector + e);
    return entries;
}

// The sector chain of the stream `name` in a compound file of 512-byte
// sectors: each sector's number and the offset in `bytes` of its link, in
// the mini allocation table for a stream below the 4096-byte cutoff, in the
// allocation table otherwise.
struct ChainLink {
    std::uint32_t sector;
    std::size_t link;
};
std::vector<ChainLink> sector_chain(const std::string& bytes, const std::u16string& name) {
    auto u32 = [&](std::size_t at) { return u32_at(bytes, at); };
    constexpr std::size_t kSector = 512;
    auto offset = [](std::uint32_t sector) { return (sector + std::size_t{1}) * kSector; };
    // Offsets are kept instead of values, so that a test can overwrite the very link that leads
    // from one sector to the next.
    std::vector<std::size_t> fat;  // offsets of the allocation table's entries
    for (std::uint32_t i = 0; i < u32(0x2C) && i < 109; ++i)
        for (std::size_t k = 0; k < kSector / 4; ++k) fat.push_back(offset(u32(0x4C + 4 * i)) + 4 * k);
    for (const std::size_t entry : directory_entries(bytes)) {
        // The entry holds the name's length in bytes, at most 64, so its low byte is enough.
        // "Vlmworks" has 18 bytes with its zero, which gives 9, one more than the name's size.
        const std::size_t length = static_cast<unsigned char>(bytes[entry + 64]) / 2;  // with its terminating 0
        // Only the element's own name is compared, not its path, and the first match wins. Callers
        // must pick a name that occurs once in the layout.
        if (length != name.size() + 1 || std::memcmp(bytes.data() + entry, name.data(), 2 * name.size()) != 0)
            continue;
        std::vector<std::size_t> table = fat;
        // Small streams are chained through the mini table, which is itself stored in a chain of
        // ordinary sectors starting at the number in 0x3C. Its entries replace the ordinary ones
        // here.
        if (u32(entry + 0x78) < 4096) {
            table.clear();
            for (std::uint32_t s = u32(0x3C); s < fat.size(); s = u32(fat[s]))
                for (std::size_t k = 0; k < kSector / 4; ++k) table.push_back(offset(s) + 4 * k);
        }
        std::vector<ChainLink> chain;
        // The end mark lies beyond the table and stops the walk; the limit on the length stops it
        // in a looped chain as well.
        for (std::uint32_t s = u32(entry + 0x74); s < table.size() && chain.size() < table.size(); s = u32(table[s]))
            chain.push_back({s, table[s]});
        return chain;
    }
    // An unknown name gives an empty chain, which the callers' checks on its length catch.
    return {};
}

TEST_F(CleanFileTest, ADamagedAllocationTableLeavesTheFileAlone) {
    // The reading library goes on past a bad link with a guess, and then
    // misreads streams that are intact: writing the file again from what it
    // read would lose the CAD data behind the damage.
    const CompoundLayout layout{.elements = {{"ThirdPtyStore/Vlmworks", false, random_payload(200, 40)},
                                         {"Zmodel", false, random_payload(200, 41)}}};
    const fs::path file = dir() / "damaged.tvlprt";
    cleaner_test::write_compound(file, layout);
    const std::string intact = read_all(file);
    const auto chain = sector_chain(intact, u"Vlmworks");
    ASSERT_EQ(chain.size(), 4u) << "200 bytes take four mini sectors";
    // Each link is broken in turn, including the last, whose proper value is the end mark. The
    // damaged stream is the one that would be removed, and even so the file must be refused.
    for (std::size_t k = 0; k < chain.size(); ++k) {
        SCOPED_TRACE("link " + std::to_string(k));
        std::string damaged = intact;
        const std::uint32_t bad = 0x00010000 + static_cast<std::uint32_t>(k);  // past every sector
        std::memcpy(damaged.data() + chain[k].link, &bad, 4);
        write_file(file.filename(), damaged);
        expect_refused_as_damaged(file, {.simulation = true}, damaged);
    }
    EXPECT_TRUE(leftovers(dir()).empty());
}

TEST_F(CleanFileTest, ADamagedDirectoryIsReportedAsDamagedAndLeavesTheFileAlone) {
    // A damaged entry of the directory tree makes the reading library drop
    // the entries behind it without a word, the products' storages among
    // them: the file must not pass for one without the products' data.
    const fs::path file = dir() / "damaged-directory.tvlprt";
    cleaner_test::write_compound(file, full_compound_file());
    const std::string intact = read_all(file);
    const auto entries = directory_entries(intact);
    ASSERT_GT(entries.size(), 20u);
    // Entry 0 is the root storage, and the word at 0x4C of an entry is the number of its child:
    // the top of the tree that holds the file's outermost elements. Damage there can hide
    // everything at that level.
    std::uint32_t first_child = 0;
    std::memcpy(&first_child, intact.data() + entries[0] + 0x4C, 4);
    ASSERT_LT(first_child, entries.size());
    const std::size_t at = entries[first_child];
    auto put32 = [](std::string& b, std::size_t offset, std::uint32_t v) { std::memcpy(b.data() + offset, &v, 4); };
    // The stream "Model", found by its name.
    std::size_t model = 0;
    // Twelve bytes are the five letters and the terminating zero, so a longer name that begins
    // with "Model" doesn't match.
    for (const std::size_t e : entries)
        if (std::memcmp(intact.data() + e, u"Model", 12) == 0) model = e;
    // Offset 0 belongs to the header, so it can stand for "not found".
    ASSERT_NE(model, 0u);
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        bool lenient_reader_finds_products;  // olefile, reading on past the damage, lists them
        bool strict_reader_refuses = true;    // olefile held to the file format refuses the file
    };
    // The damaged fields are the entry type at 0x42, the right sibling at 0x48 and the stream size
    // at 0x78. Entry 9999 does not exist, and an entry that names itself as its sibling makes a
    // loop.
    const Case cases[] = {
        {"an unknown entry type", [&](std::string& b) { b[at + 0x42] = 7; }, true},
        {"an unused entry on the tree", [&](std::string& b) { b[at + 0x42] = 0; }, true},
        {"a sibling beyond the directory", [&](std::string& b) { put32(b, at + 0x48, 9999); }, false},
        {"a sibling link back into the tree", [&](std::string& b) { put32(b, at + 0x48, first_child); }, false},
        // The tree is whole here; the reading library complains as it reads.
        {"a stream size past the file", [&](std::string& b) { put32(b, model + 0x78, 0x7FFFFFFF); }, false, false},
    };
    const ProductChoice all{.simulation = true, .motion = true, .lumisk = true, .flow = true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = intact;
        c.damage(damaged);
        write_file(file.filename(), damaged);
        // The independent reader, held to the file format, refuses it too;
        // reading on past the damage it still finds the products' storage.
        if (c.strict_reader_refuses) {
            EXPECT_FALSE(cleaner_test::read_with_olefile(file).opened);
        }
        if (c.lenient_reader_finds_products) {
            // The second argument, false, lets olefile read on past the damage. Finding the
            // storage shows that product data is still there, so "nothing found" would be a wrong
            // answer.
            const auto lenient = cleaner_test::read_with_olefile(file, false);
            EXPECT_TRUE(lenient.opened) << lenient.error;
            EXPECT_NE(std::find(lenient.storages.begin(), lenient.storages.end(), "ThirdPtyStore/Vlmworks"),
                      lenient.storages.end());
        }
        expect_refused_as_damaged(file, all, damaged);
    }
    EXPECT_TRUE(leftovers(dir()).empty());
    // The intact file still cleans.
    write_file(file.filename(), intact);
    EXPECT_EQ(cleaner::CleanFile(file.string(), all).outcome, CleanOutcome::Cleaned);
}

TEST_F(CleanFileTest, ALoopInAStreamIsReportedAsDamagedWhetherTheStreamGoesOrStays) {
    // The reading library follows a stream's sectors only when it reads the
    // stream, and the streams that go are never read: a loop in their chain
    // must be found all the same, and reported as one in a stream that stays.
    const fs::path file = dir() / "looped.tvlprt";
    const CompoundLayout layout = full_compound_file();
    cleaner_test::write_compound(file, layout);
    const std::string intact = read_all(file);
    struct Case {
        const char* name;
        std::string path;
        // Whole sectors plus one for the remainder: 9000 / 512 + 1 = 18 and 700 / 64 + 1 = 11.
        std::size_t sectors;  // of its chain
        bool back_to_first;   // the last link leads to the first sector; else a middle one to itself
    };
    const Case cases[] = {
        {"a stream that goes, allocation table, last link to the first sector", "ThirdPtyStore/Vlmworks/Study1",
         kBig / 512 + 1, true},
        {"a stream that goes, allocation table, a middle link to its own sector", "ThirdPty/VM_MOTION_LOAD_1",
         kBig / 512 + 1, false},
        {"a stream that goes, mini table, last link to the first sector", "ThirdPtyStore/VelmarLumisk",
         kSmall / 64 + 1, true},
        {"a stream that goes, mini table, a middle link to its own sector", "ThirdPtyStore/Vlmworks/Results/Mesh",
         kSmall / 64 + 1, false},
        {"a stream that stays, allocation table, a middle link to its own sector", "Model", kBig / 512 + 1, false},
        {"a stream that stays, mini table, last link to the first sector", "Header", kSmall / 64 + 1, true},
    };
    const ProductChoice all{.simulation = true, .motion = true, .lumisk = true, .flow = true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.path.substr(c.path.rfind('/') + 1);
        // Widening character by character is enough because these names are plain ASCII.
        const auto chain = sector_chain(intact, std::u16string(name.begin(), name.end()));
        ASSERT_EQ(chain.size(), c.sectors);
        // The middle link is that of index 9 in a chain of 18, or index 5 in one of 11. The last
        // link lies behind all the stream's data, so a reader that stops at the stream's size
        // never follows it.
        const ChainLink& from = c.back_to_first ? chain.back() : chain[chain.size() / 2];
        const std::uint32_t to = c.back_to_first ? chain.front().sector : from.sector;
        std::string damaged = intact;
        std::memcpy(damaged.data() + from.link, &to, 4);
        write_file(file.filename(), damaged);
        // The independent reader reads a stream only as far as its size:
        // a loop inside that length gives it other bytes than were written.
        if (!c.back_to_first) {
            const auto ole = cleaner_test::read_with_olefile(file);
            ASSERT_TRUE(ole.opened) << ole.error;
            const auto written = std::find_if(layout.elements.begin(), layout.elements.end(),
                                              [&](const Element& e) { return e.path == c.path; });
            ASSERT_NE(written, layout.elements.end());
            // With the link of sector 9 leading to itself, the bytes from 5120 on repeat that
            // sector. In the mini chain the repetition starts at byte 384. This confirms that the
            // damage really changes what is read.
            EXPECT_FALSE(ole.streams.at(c.path) == written->data);
        }

        expect_refused_as_damaged(file, all, damaged);
    }
    EXPECT_TRUE(leftovers(dir()).empty());
    // With the loop mended the file cleans.
    write_file(file.filename(), intact);
    EXPECT_EQ(cleaner::CleanFile(file.string(), all).outcome, CleanOutcome::Cleaned);
}

TEST_F(CleanFileTest, DeeplyNestedStoragesAreCleanedWithoutExhaustingTheStack) {
    // Tens of thousands of storages inside each other: the reader descends
    // them recursively, deeper than a normal thread's stack allows.
    std::string deep = "ThirdPtyStore";
    // Each step adds one more level, for a path of about 80,000 characters.
    for (int k = 0; k < 40000; ++k) deep += "/s";
    const CompoundLayout layout{.elements = {{deep, true, {}},
                                         {"ThirdPtyStore/Vlmworks", false, random_payload(300, 50)},
                                         {"Zmodel", false, random_payload(300, 51)}}};
    const fs::path file = dir() / "deep.tvlprt";
    // Writing the fixture needs the large stack as well. CleanFile below is called on the test's
    // own thread without such help, so it has to provide for the depth itself.
    cleaner::RunOnLargeStack([&] { cleaner_test::write_compound(file, layout); });
    const CleanReport report = cleaner::CleanFile(file.string(), {.simulation = true});
    EXPECT_EQ(report.outcome, CleanOutcome::Cleaned) << cleaner::report_text(report);
}

TEST_F(CleanFileTest, AFileLockedByAnotherProgramIsRefused) {
    struct Case {
        const char* name;
        std::function<bool(int fd)> lock;  // takes the lock on `fd`
    };
    // Shared and read locks count too: another program that is merely reading must not have the
    // file replaced under it. The record locks belong to the open file description, not to the
    // process, so they conflict with the cleaner's own attempt although both run in this process.
    const std::vector<Case> cases = {
        {"flock exclusive", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }},
        {"flock shared", [](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }},
        {"record write lock",
         [](int fd) {
             // Zeroing matters: this kind of lock requires l_pid to be 0, and a length of 0
             // reaches to the end of the file.
             struct flock l {};
             l.l_type = F_WRLCK;
             l.l_whence = SEEK_SET;
             return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
         }},
        {"record read lock on part of the file",
         [](int fd) {
             struct flock l {};
             l.l_type = F_RDLCK;
             l.l_whence = SEEK_SET;
             l.l_start = 0;
             l.l_len = 512;
             return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir() / "locked.tvlprt";
        // Written afresh for each case, because the previous one ended by cleaning the file.
        cleaner_test::write_compound(file, full_compound_file());
        const std::string before = read_all(file);
        {
            // A write lock needs a descriptor open for writing.
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(c.lock(fd));
            const CleanReport report = cleaner::CleanFile(file.string(), {true, true, true, true});
            EXPECT_EQ(report.outcome, CleanOutcome::Locked);
            EXPECT_NE(cleaner::report_text(report).find("is in use by another program"), std::string::npos);
            ::close(fd);
        }
        EXPECT_TRUE(read_all(file) == before);
        // Once the lock is gone the file cleans.
        EXPECT_EQ(cleaner::CleanFile(file.string(), {.simulation = true}).outcome, CleanOutcome::Cleaned);
    }
}

TEST_F(CleanFileTest, AWriteFailureHalfWayLeavesTheOriginalAsItWas) {
    // A file-size limit below the new file's size makes writing it fail
    // part-way (EFBIG), in a child process so the limit stays there.
    const fs::path file = dir() / "big.tvlprt";
    CompoundLayout layout = full_compound_file();
    // This stream belongs to no product, so the new file must contain it. Its 400 KiB push the
    // output well past the 128 KiB limit set below.
    layout.elements.push_back({"Geometry", false, random_payload(400 * 1024, 77)});
    cleaner_test::write_compound(file, layout);
    const std::string before = read_all(file);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit normally kills the process with SIGXFSZ; with that signal ignored,
        // the write fails with an error the cleaner can handle.
        const rlimit limit{128 * 1024, 128 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const CleanReport report = cleaner::CleanFile(file.string(), {true, true, true, true});
        // Test failures recorded in the child would be lost to the parent, so the outcome number
        // and the message travel through the pipe. The child then leaves by _exit, which runs none
        // of the exit handlers it inherited.
        const std::string line = std::to_string(static_cast<int>(report.outcome)) + " " + cleaner::report_text(report);
        [[maybe_unused]] auto n = ::write(pipe_fds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent closed its own writing end first; otherwise the read loop would never see the end
    // of the data.
    std::string answer;
    char buf[1024];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) answer.append(buf, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    // The first two characters are a one-digit outcome and the space after it. A child that died
    // before answering leaves the text empty and fails here.
    EXPECT_EQ(answer.substr(0, 2), std::to_string(static_cast<int>(CleanOutcome::Failed)) + " ") << answer;
    EXPECT_NE(answer.find("could not be cleaned"), std::string::npos) << answer;
    EXPECT_NE(answer.find("it was not changed"), std::string::npos) << answer;
    EXPECT_TRUE(read_all(file) == before);
    EXPECT_TRUE(leftovers(dir()).empty());
}

} // namespace
