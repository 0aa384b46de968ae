// The resource library loader: where a library is loaded from, the private
// folder of temporary copies, and what goes to the product log.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "media/resource_loader.h"
#include "suite/kestra_system/product_functions.h"
#include "suite/kestra_utils/kestra_log.h"
#include "tests/support/temp_dir_test.h"

namespace {
namespace fs = std::filesystem;

// One message as the sink received it. The tests see code 0 on the loading line and code 2 on the
// failure line.
struct LogLine {
    int code;
    std::string text;
};

class ResourceLoader : public testsupport::InTempDir {
protected:
    std::vector<LogLine> log;
    const std::string lensrc = std::string(TARNVALE_BIN_DIR) + "/libLensrc.so";

    // Static because the log takes a plain function with a context pointer; SetUp passes the
    // fixture as that context, so the cast gets it back.
    static void sink(int code, const char16_t* text, const void*, void* context) {
        static_cast<ResourceLoader*>(context)->log.push_back({code, KestraUtf16ToUtf8(text)});
    }
    void SetUp() override {
        InTempDir::SetUp();
        KestraSetLogSink(&ResourceLoader::sink, this);
    }
    // The sink is cleared first because it holds a pointer to this fixture, which dies after the
    // test. The interface is reset because one test sets it to null and later tests need the
    // product folders.
    void TearDown() override {
        KestraSetLogSink(nullptr, nullptr);
        ResetProductDependentFunctionsInterface();
        InTempDir::TearDown();
    }
    // The string starts as "unchanged", so an id that the module lacks, such as 99999, shows up as
    // that text.
    static std::string string_of(void* module, unsigned id) {
        CKestraString s(u"unchanged");
        s.LoadStringW(id, module);
        return s.ToUtf8();
    }
};

TEST_F(ResourceLoader, LoadsFromAFullPathOrTheProductFolders) {
    // A file of the library's name in the working folder is never taken.
    write_file("libLensrc.so", "not a library");
    struct Case {
        std::string name;
        int type;
        bool ok;
        std::string path;
    };
    const std::string bin = fs::canonical(TARNVALE_BIN_DIR).string();
    // Type 0 looks in the product folder, type 1 does so after dropping the folders in the name,
    // and type 2 looks in its data folder, where the load fails. Path is filled in even then.
    const Case cases[] = {
        {lensrc, 0, true, lensrc},
        {"libLensrc.so", 0, true, bin + "/libLensrc.so"},
        {"some/where/libLensrc.so", 1, true, bin + "/libLensrc.so"},
        {"libLensrc.so", 2, false, bin + "/data/libLensrc.so"},
    };
    for (const Case& c : cases) {
        log.clear();
        CDll dll;
        dll.Loaded = dll.Load(c.name, c.type, false, "");
        EXPECT_EQ(dll.Loaded, c.ok) << c.name;
        EXPECT_EQ(dll.Path, c.path) << c.name;
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].code, 0);
        EXPECT_EQ(log[0].text, "Loading dll: \"" + c.path + "\"");
        if (c.ok) {
            EXPECT_EQ(string_of(dll.hModule, 10103), "Fuel (%s)");
            EXPECT_EQ(string_of(dll.hModule, 99999), "unchanged");
        } else {
            // The number after "error code " is left open: rfind with position 0 only asks whether
            // the text starts with the prefix.
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1].code, 2);
            EXPECT_EQ(log[1].text.rfind("Failed to load dll: \"" + c.path + "\", error code ", 0), 0u);
        }
        dll.Unload();
        EXPECT_FALSE(dll.Loaded);
        EXPECT_EQ(dll.hModule, nullptr);
    }
}

TEST_F(ResourceLoader, RefusesUnknownLocationsAndMissingProduct) {
    CDll dll;
    EXPECT_FALSE(dll.Load("libLensrc.so", 3, false, ""));
    SetProductDependentFunctionsInterface(nullptr);
    EXPECT_FALSE(dll.Load("libLensrc.so", 0, false, ""));
    // Both refusals come before the "Loading dll" line would be written, so the log is still
    // empty.
    EXPECT_TRUE(log.empty());
    // A full path needs no product.
    EXPECT_TRUE(dll.Load(lensrc, 0, false, ""));
    // Unloading what never loaded changes nothing.
    CDll idle;
    idle.Unload();
    EXPECT_FALSE(idle.Loaded);
    EXPECT_TRUE(idle.Path.empty());
}

TEST_F(ResourceLoader, CopiesGoToAPrivateFolderAndAreLoadedFromThere) {
    // Must precede the first copying load, since the private folder is expected directly below
    // this one.
    setenv("TMPDIR", dir().c_str(), 1);
    CDll first, second, third;
    ASSERT_TRUE(first.Load(lensrc, 0, true, "lensrc"));
    const std::string folder = CDll::TempCopyFolder();
    ASSERT_FALSE(folder.empty());
    // The folder name ends in a separator, so the first parent_path strips just that and the
    // second reaches the temporary directory.
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), dir());
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(first.Path, folder + "lensrc1.tmp");
    EXPECT_TRUE(first.IsTempCopy);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Copying dll: from \"" + lensrc + "\" to \"" + folder + "lensrc1.tmp\"");
    EXPECT_EQ(log[1].text, "Loading dll: \"" + folder + "lensrc1.tmp\"");

    // A second load works from its own copy; numbers already present are skipped.
    write_file(fs::path(folder) / "lensrc2.tmp", "placed");
    // Number 1 belongs to the first copy and 2 to the planted file, so this copy gets 3.
    ASSERT_TRUE(second.Load(lensrc, 0, true, "lensrc"));
    EXPECT_EQ(second.Path, folder + "lensrc3.tmp");
    EXPECT_NE(second.hModule, first.hModule);
    EXPECT_EQ(string_of(second.hModule, 10104), "Oxidizer (%s)");

    // A copy that cannot be made fails the load and says so.
    fs::remove(fs::path(folder) / "lensrc2.tmp");
    EXPECT_FALSE(third.Load(std::string(TARNVALE_BIN_DIR) + "/no-such-library.so", 0, true, "x"));
    first.Unload();
    EXPECT_FALSE(fs::exists(folder + "lensrc1.tmp"));
    EXPECT_TRUE(fs::exists(folder));
    // Deletes the file while the library is still loaded; the Unload after it must cope with the
    // missing copy and still remove the folder.
    second.DeleteTempCopies("lensrc*.tmp");
    EXPECT_FALSE(fs::exists(folder + "lensrc3.tmp"));
    second.Unload();
    // The folder goes with its last copy.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(CDll::TempCopyFolder(), "");
    unsetenv("TMPDIR");
}

} // namespace
