#pragma once
// The contact pair search: for every pairing of a face of one component with
// a face of another (or the same) component, whether the two lie within
// contact range; the pairs go into the host's arrays.
#include <filesystem>
#include <string>

#include "contactsearch/component_store.h"
#include "contactsearch/engine_wrapper.h"

class CContact {
public:
    virtual ~CContact() = default;

    // mode 0 lists the near pairs; a positive mode lists every pair in order
    // and flags the near ones; mode 2 also searches with wider tolerances.
    // The arrays have room for (faces of c1) x (faces of c2) entries; flags
    // are only ever set to 1. 1 = success, 0 = an engine query or a normal
    // lookup failed (the pairs recorded so far stay).
    int SearchPair(CD_wrapper& engine, CModel& model, int mode, int c1, int c2, int& count, int* faces1,
                   int* faces2, int* flags) const;

    void RecordClose(int mode, int f1, int f2, int& count, int* faces1, int* faces2, int* flags) const;
    void RecordApart(int mode, int f1, int f2, int& count, int* faces1, int* faces2) const;
    void ListAllPairs(const CModel& model, int c1, int c2, int& count, int* faces1, int* faces2) const;
    void NextPair(int n2, int& j1, int& j2) const;
};

// The debug log: Log.txt in the temporary folder ($TMPDIR or /tmp).
std::filesystem::path DebugLogPath();
// Appends "Log message: <text>\n" to the debug log. The log is only written
// when it is (or becomes) a regular file of this user's, never through a
// symbolic link; otherwise the line is dropped.
void WriteLog(const std::string& text);
