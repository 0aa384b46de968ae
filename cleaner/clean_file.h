#pragma once
// The cleaning core of the VELMAR Cleaning Utility, free of any GUI: it
// removes the simulation products' elements from a CAD part or assembly file
// (a compound file). The file is written again without those elements into a
// new file beside it, synced, checked and renamed over the original, so the
// removed bytes are gone from the file and a failure half-way leaves the
// original as it was.
#include <functional>
#include <string>
#include <vector>

namespace cleaner {

// The products whose data is to go (the dialog's four check boxes).
struct ProductChoice {
    bool simulation = false;  // "Vlmworks" in ThirdPtyStore
    bool motion = false;      // the motion elements of ThirdPty
    bool lumisk = false;      // "VelmarLumisk" in ThirdPtyStore
    bool flow = false;        // the flow product's element in ThirdPtyStore
    bool any() const { return simulation || motion || lumisk || flow; }
};

// The two sub-storages of the root that hold the products' data, and the
// elements the cleaner destroys in them.
inline constexpr const char* kThirdPtyStore = "ThirdPtyStore";
inline constexpr const char* kThirdPty = "ThirdPty";
inline constexpr const char* kLumiskElement = "VelmarLumisk";
inline constexpr const char* kSimulationElement = "Vlmworks";
inline constexpr const char* kFlowElement = "0994155B-AA3F-4edb-AC0E-F92608";
inline constexpr const char* kMotionElements[] = {"MDI_DDMTV", "MDI_DDMTV3", "VMMotionLoadMapU"};
// Streams of ThirdPty whose names contain this text (case-sensitive) go too.
inline constexpr const char* kMotionLoadMark = "VM_MOTION_LOAD_";

enum class CleanOutcome {
    Cleaned,       // at least one element was removed and the file replaced
    NothingFound,  // none of the chosen products' elements is in the file; file untouched
    Missing,       // no file at the path
    NotAFile,      // the path names a folder or a special file
    NotCompound,   // the file is not a (readable) compound file
    ReadOnly,      // the file or its file system is read-only
    Locked,        // another process holds a lock on the file
    Failed,        // reading, writing or replacing failed; the original is untouched
};

struct CleanReport {
    CleanOutcome outcome = CleanOutcome::Failed;
    std::string path;                  // the file as the caller named it
    std::vector<std::string> removed;  // "ThirdPtyStore/Vlmworks", ... in removal order
    std::string detail;                // the cause of a failure (system or library text)
};

// Removes the chosen products' elements from the compound file at `path`.
// Element names are matched as the compound file compares them (ignoring
// case), except the motion-load mark, which is case-sensitive and only
// matches streams. Takes an exclusive advisory lock (flock and an
// open-file-description record lock) for the whole run and refuses when
// another process holds one. Never throws for bad input or I/O failures.
CleanReport CleanFile(const std::string& path, const ProductChoice& choice);

// Runs work on a thread with a stack large enough for the deepest storage
// trees a file can hold (exceptions are passed back), or here when such a
// thread cannot be made.
void RunOnLargeStack(const std::function<void()>& work);

// One line for the user: what happened to the file.
std::string report_text(const CleanReport& report);

} // namespace cleaner
