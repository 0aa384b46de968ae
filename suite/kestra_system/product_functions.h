#pragma once
// The product-dependent functions of the product's system library: the
// product's folders and the resolution of a product file by name.
//
// Folders, each given with a trailing '/':
//   binaries (position 14)      the product's own folder: $KESTRA_PRODUCT_DIR, else
//                               the folder that holds libKestra_System.so;
//   species data (position 15)  $KESTRA_DATA_DIR, else <binaries>/data/;
//   cached tables (position 23) $KESTRA_TABLE_CACHE_DIR, else
//                               $XDG_CACHE_HOME/tarnvale/tables/ (or ~/.cache/...).
// A product file (position 16) is looked for in the binaries folder only.
#include <boost/shared_ptr.hpp>

#include "suite/kestra_utils/kestra_string.h"

#define KESTRA_SYSTEM_API __attribute__((visibility("default")))

class IKestraProductDependentFunctions {
public:
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    virtual void Reserved9() {}
    virtual void Reserved10() {}
    virtual void Reserved11() {}
    virtual void Reserved12() {}
    virtual void Reserved13() {}
    // 14: the product's binaries folder.
    virtual void GetBinariesFolder(CKestraString& folder) = 0;
    // 15: the folder of the species data files.
    virtual void GetSpeciesDataFolder(CKestraString& folder) = 0;
    // 16: full path of the product file `name` (its file-name part is used);
    // true when the file exists, else false and `path` names where it was looked for.
    virtual bool ResolveProductFile(const CKestraString& name, CKestraString& path) = 0;
    virtual void Reserved17() {}
    virtual void Reserved18() {}
    virtual void Reserved19() {}
    virtual void Reserved20() {}
    virtual void Reserved21() {}
    virtual void Reserved22() {}
    // 23: the folder of the cached equilibrium tables.
    virtual void GetTableCacheFolder(CKestraString& folder) = 0;

protected:
    ~IKestraProductDependentFunctions() = default;
};

// The product's functions; null when no product is installed (the
// override below was set to null).
KESTRA_SYSTEM_API boost::shared_ptr<IKestraProductDependentFunctions> GetProductDependentFunctionsInterface();

// For hosts and tests that provide the product's functions themselves:
// replaces what GetProductDependentFunctionsInterface returns (null: no
// product). ResetProductDependentFunctionsInterface() restores the built-in one.
KESTRA_SYSTEM_API void SetProductDependentFunctionsInterface(
    boost::shared_ptr<IKestraProductDependentFunctions> functions);
KESTRA_SYSTEM_API void ResetProductDependentFunctionsInterface();
