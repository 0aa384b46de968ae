#pragma once
// Loads a library of the product by file name from a folder the product
// names, optionally through a numbered temporary copy, and unloads it again.
//
// Temporary copies go into one private folder of the process (mode 0700,
// made with mkdtemp under $TMPDIR), never into the shared temporary folder,
// so that no other user can plant or swap the file that is then loaded as
// code; the folder is removed when its last copy is.
#include <string>

class CDll {
public:
    CDll() = default;
    CDll(const CDll&) = delete;
    CDll& operator=(const CDll&) = delete;
    virtual ~CDll();

    // Location type 0: the product file of that name; 1: the product's
    // binaries folder; 2: the species-data folder. With `copy`, the file is
    // copied to <private folder>/<prefix>N.tmp (first N not present) and the
    // copy is loaded. A name that is an absolute path of an existing file is
    // loaded from there.
    virtual bool Load(const std::string& name, int locationType, bool copy, const std::string& copyPrefix);
    virtual void Unload();
    // Deletes the files of the private folder whose names match `pattern`
    // (shell wildcards).
    virtual void DeleteTempCopies(const std::string& pattern);

    // Fields, in order.
    bool Loaded = false;      // set by the owner from the result of Load
    bool IsTempCopy = false;  // Path names a copy made by Load
    std::string Path;         // full path of the loaded file
    void* hModule = nullptr;  // null when nothing is loaded

    // The private folder of the copies ("" while there is none).
    static std::string TempCopyFolder();
};
