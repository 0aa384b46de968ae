/*
 * Supplies the failing defaults of the engine interface and picks the engine a search will drive.
 * The choice runs from CreateProximityEngine through UseCdmEngine and GetDebugVariable to
 * ReadRegistryString, which reads the platform setting anew on each call. An operation that a
 * wrapper does not override keeps answering 0, which callers take as failure.
 */
#include "contactsearch/engine_wrapper.h"

#include <new>

#include "contactsearch/cdm_wrapper.h"
#include "contactsearch/nearcol_wrapper.h"
#include "platform/settings.h"

CD_wrapper::~CD_wrapper() = default;
int CD_wrapper::StartJournal(const char*) { return 0; }
int CD_wrapper::ClosestApproach(EngineHandle, EngineHandle, double, int, int&) { return 0; }
int CD_wrapper::GetDistance(double&) { return 0; }
int CD_wrapper::GetClosestPoints(ClosestPointRecord&, ClosestPointRecord&) { return 0; }
int CD_wrapper::AddFaceToSet(void*, EngineHandle, EngineHandle&, int) { return 0; }
int CD_wrapper::AddSet(void*, EngineHandle&) { return 0; }
int CD_wrapper::UnloadSetData(EngineHandle) { return 0; }
int CD_wrapper::SetChanged(EngineHandle, const double*) { return 0; }
int CD_wrapper::EraseSet(EngineHandle) { return 0; }
int CD_wrapper::LoadSetData(EngineHandle) { return 0; }
int CD_wrapper::GetBox(EngineHandle, double*) { return 0; }
int CD_wrapper::RegisterCallbacks() { return 0; }

int CReg::RegisterCallbacks(CD_wrapper& engine) const { return engine.RegisterCallbacks(); }

namespace {

// UTF-8 text as UTF-16 units; a byte that starts no complete sequence
// stands for itself.
std::u16string to_utf16(const std::string& s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // A sequence cut off by the end of the text falls back to one byte, so the loop below
        // cannot read past the string.
        if (i + extra >= s.size()) extra = 0;
        // The mask keeps the payload bits of the lead byte: for C3 A9, C3 & 1F is 3, and 3 << 6 |
        // 29 gives E9.
        char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: 1F600 becomes D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

} // namespace

std::optional<std::u16string> ReadRegistryString(const std::string& key, const std::string& value) {
    const auto text = platform::read_setting(key, value);
    if (!text) return std::nullopt;
    return to_utf16(*text);
}

int GetDebugVariable(const std::string& value) {
    const auto data = ReadRegistryString(kDebugVariablesKey, value);
    // This is a character code, not a parsed number: the text "1" gives 49 and "0" gives 48, both
    // non-zero.
    return data && !data->empty() ? static_cast<int>((*data)[0]) : 0;
}

int UseCdmEngine() { return GetDebugVariable(kRunCdmValue); }

std::unique_ptr<CD_wrapper> CreateProximityEngine(CProxfindApp* app) {
    try {
        if (UseCdmEngine() != 0) return std::make_unique<amCDM_wrapper>(app);
        // A Nearcol wrapper whose engine could not be made is still returned non-null; its
        // operations then report the failure.
        return std::make_unique<amNEARCOL_wrapper>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
