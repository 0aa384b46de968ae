// The product stand-ins: the wide-string class, GUID parsing, the product
// log, the product's folders and the resource library's strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <dlfcn.h>

#include "suite/kestra_system/product_functions.h"
#include "suite/kestra_utils/guid_utils.h"
#include "suite/kestra_utils/kestra_log.h"
#include "suite/kestra_utils/kestra_string.h"

namespace {

// Here %s takes UTF-16 text and %hs takes narrow text. Width, precision and a minus flag work on
// strings as in printf, so "%.1s" cuts "ab" to "a". A conversion the formatter does not know, such
// as %q, comes out as written.
TEST(KestraString, FormatsLikePrintfWithWideText) {
    struct Case {
        std::string expected;
        CKestraString actual;
    };
    // The lambda builds a fresh string for each row, so no case can see text left behind by the
    // one before.
    auto f = [](const char16_t* format, auto... args) {
        CKestraString s;
        s.Format(format, args...);
        return s;
    };
    const Case cases[] = {
        {"Fuel (Methan)", f(u"Fuel (%s)", u"Methan")},
        {"n=  42|-7|ff|3000000000", f(u"n=%4d|%ld|%x|%llu", 42, -7L, 255, 3000000000ULL)},
        {"1.500000 2.5e+00 0.125", f(u"%lf %.1e %g", 1.5, 2.5, 0.125)},
        {"[ab   ][  ab][a]", f(u"[%-5s][%4s][%.1s]", u"ab", u"ab", u"ab")},
        {"narrow \xc3\xa4 100%", f(u"%hs %s 100%%", "narrow", u"\u00e4")},
        {"odd %q stays", f(u"odd %q stays")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual.ToUtf8(), c.expected);
}

// Only the sign of CompareNoCase matters in the unequal cases: "ce7c47c8" sorts before "ce7c47c9"
// at the eighth character, and any text sorts after the empty one.
TEST(KestraString, ComparesCopiesAndJoins) {
    CKestraString a(u"ce7c47c8-0CBE"), b(a);
    EXPECT_EQ(a.CompareNoCase(u"CE7C47C8-0cbe"), 0);
    EXPECT_LT(a.CompareNoCase(u"ce7c47c9"), 0);
    EXPECT_GT(a.CompareNoCase(u""), 0);
    EXPECT_EQ((a + CKestraString(u"!")).ToUtf8(), "ce7c47c8-0CBE!");
    b.clear();
    EXPECT_TRUE(b.IsEmpty());
    // Measured after b was cleared: the copy has its own text, so a still has 8 + 1 + 4 = 13
    // units.
    EXPECT_EQ(a.GetLength(), 13);
    EXPECT_EQ(CKestraString(nullptr).GetLength(), 0);
    // Length counts UTF-16 units, not bytes: the three bytes of the euro sign become one unit, and
    // the space and the x make three.
    EXPECT_EQ(CKestraString::FromUtf8("\xe2\x82\xac x").GetLength(), 3);
    // This character lies above U+FFFF, so it needs a surrogate pair in UTF-16; the round trip
    // fails if either half is converted alone.
    EXPECT_EQ(KestraUtf16ToUtf8(KestraUtf8ToUtf16("\xf0\x9f\x98\x80")), "\xf0\x9f\x98\x80");
    // The byte FF cannot occur in UTF-8, so it becomes the replacement character and the text is
    // not dropped.
    EXPECT_EQ(KestraUtf8ToUtf16("\xff"), u"\ufffd");
}

TEST(KestraGuid, ParsesTheProductsSpellings) {
    const KestraGUID g = guid_utils::BuildGUIDFromString(u"1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40");
    EXPECT_EQ(g.Data1, 0x1CF6BE0Au);
    EXPECT_EQ(g.Data2, 0x90A9);
    EXPECT_EQ(g.Data3, 0x484C);
    // The last eight bytes stand in the order of the text, across the hyphen between BF56 and the
    // rest.
    const std::uint8_t tail[8] = {0xBF, 0x56, 0x2E, 0x7D, 0x0A, 0x10, 0xAE, 0x40};
    EXPECT_EQ(std::memcmp(g.Data4, tail, 8), 0);
    KestraGUID plain, braced;
    EXPECT_TRUE(guid_utils::TryBuildGUIDFromString(u"6D4EB34F944911D4B47100A024552746", plain));
    EXPECT_TRUE(guid_utils::TryBuildGUIDFromString(u"{6d4eb34f-9449-11d4-b471-00a024552746}", braced));
    EXPECT_EQ(std::memcmp(&plain, &braced, sizeof plain), 0);
    // In order: empty, too short, a letter that is no hex digit, a plus where a hyphen belongs,
    // and 33 digits where 32 are allowed.
    for (const char16_t* bad : {u"", u"6D4EB34F", u"6D4EB34F-9449-11D4-B471-00A02455274G", u"6D4EB34F+9449-11D4-B471-00A024552746",
                                u"6D4EB34F944911D4B47100A0245527461"}) {
        // A failed parse must leave the output all zero, so a caller that ignores the result does
        // not read a partly filled GUID.
        KestraGUID out;
        EXPECT_FALSE(guid_utils::TryBuildGUIDFromString(bad, out));
        const KestraGUID zero{};
        EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
    }
    EXPECT_FALSE(guid_utils::TryBuildGUIDFromString(nullptr, plain));
}

TEST(KestraLog, LinesGoToTheSinkWithTheirCaller) {
    struct Seen {
        int code = -1;
        std::string text;
        const void* caller = nullptr;
    } seen;
    // The sink is a plain function pointer, so the lambda captures nothing and reaches seen
    // through the context argument.
    KestraSetLogSink(
        [](int code, const char16_t* text, const void* caller, void* context) {
            auto* s = static_cast<Seen*>(context);
            *s = {code, KestraUtf16ToUtf8(text), caller};
        },
        &seen);
    // Only the address of anchor counts; the log has to pass it to the sink unchanged.
    int anchor = 0;
    KestraWrite2Log_LPCaller(2, u"Failed", &anchor);
    EXPECT_EQ(seen.code, 2);
    EXPECT_EQ(seen.text, "Failed");
    EXPECT_EQ(seen.caller, &anchor);
    // After the sink is removed, lines go to stderr. There code 0 prints nothing, code 2 is
    // labelled "error", and a null caller reads "unknown module".
    EXPECT_NE(KestraSetLogSink(nullptr, nullptr), nullptr);
    testing::internal::CaptureStderr();
    KestraWrite2Log_LPCaller(0, u"quiet", nullptr);
    KestraWrite2Log_LPCaller(2, u"loud", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown module: error: loud\n");
}

TEST(KestraProduct, FoldersAndFilesOfTheProduct) {
    auto product = GetProductDependentFunctionsInterface();
    ASSERT_TRUE(product);
    CKestraString folder, path;
    product->GetBinariesFolder(folder);
    // canonical gives a path without a final slash, while the product's folder strings end with
    // one.
    const std::string bin = std::filesystem::canonical(TARNVALE_BIN_DIR).string() + "/";
    EXPECT_EQ(folder.ToUtf8(), bin);
    product->GetSpeciesDataFolder(folder);
    EXPECT_EQ(folder.ToUtf8(), bin + "data/");
    // Just the file name of the request counts: the "elsewhere" folder is dropped and the library
    // is found in the binaries folder.
    EXPECT_TRUE(product->ResolveProductFile(CKestraString(u"elsewhere/libLensrc.so"), path));
    EXPECT_EQ(path.ToUtf8(), bin + "libLensrc.so");
    EXPECT_FALSE(product->ResolveProductFile(CKestraString(u"missing.so"), path));
    EXPECT_FALSE(product->ResolveProductFile(CKestraString(u""), path));
    // The same product object gives new answers after each setenv, so the environment is read at
    // the call. The specific variable is unset before the XDG one is tried, to let the second rule
    // show.
    setenv("KESTRA_TABLE_CACHE_DIR", "/var/cache/tables", 1);
    product->GetTableCacheFolder(folder);
    EXPECT_EQ(folder.ToUtf8(), "/var/cache/tables/");
    unsetenv("KESTRA_TABLE_CACHE_DIR");
    setenv("XDG_CACHE_HOME", "/home/u/.cache", 1);
    product->GetTableCacheFolder(folder);
    EXPECT_EQ(folder.ToUtf8(), "/home/u/.cache/tarnvale/tables/");
    setenv("KESTRA_PRODUCT_DIR", "/opt/product", 1);
    product->GetBinariesFolder(folder);
    EXPECT_EQ(folder.ToUtf8(), "/opt/product/");
    unsetenv("KESTRA_PRODUCT_DIR");
    // An installed null stays in force and is not replaced by the default on the next get; only
    // the reset brings the default back.
    SetProductDependentFunctionsInterface(nullptr);
    EXPECT_FALSE(GetProductDependentFunctionsInterface());
    ResetProductDependentFunctionsInterface();
    EXPECT_TRUE(GetProductDependentFunctionsInterface());
}

TEST(KestraResources, StringsByNumberAndLanguage) {
    void* module = dlopen((std::string(TARNVALE_BIN_DIR) + "/libLensrc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    CKestraString s(u"before");
    // A number without a string fails and must keep the old text, which is why s starts as
    // "before".
    EXPECT_FALSE(s.LoadStringW(1, module));
    EXPECT_EQ(s.ToUtf8(), "before");
    EXPECT_FALSE(s.LoadStringW(10103, nullptr));
    EXPECT_TRUE(s.LoadStringW(10103, module));
    EXPECT_EQ(s.ToUtf8(), "Fuel (%s)");
    // The language is looked up at each load, so the change takes effect although the module is
    // already open.
    setenv("KESTRA_LANGUAGE", "de_DE.UTF-8", 1);
    EXPECT_TRUE(s.LoadStringW(10104, module));
    EXPECT_EQ(s.ToUtf8(), "Oxidator (%s)");
    unsetenv("KESTRA_LANGUAGE");
    dlclose(module);
}

} // namespace
