#pragma once
// The library's application object: it owns the engine wrapper, the callback
// registrar, the component and face store and the pair search from
// SearchSetUp until the library is unloaded.
#include <memory>

#include "contactsearch/component_store.h"
#include "contactsearch/engine_wrapper.h"
#include "contactsearch/pair_search.h"

class CProxfindApp {
public:
    CProxfindApp() = default;
    CProxfindApp(const CProxfindApp&) = delete;
    CProxfindApp& operator=(const CProxfindApp&) = delete;
    // Deletes the engine wrapper (releasing the engine), the registrar, the
    // store and the pair search, in that order.
    ~CProxfindApp();

    int InitInstance() { return 1; }
    // The destructor's work; also used when SearchSetUp is called again.
    void ReleaseAll();

    // The six exports' work; each answers 1 for success and 0 for failure.
    int SetUp();
    int Parms(int ncomp, int nfaces, int maxfaces);
    int Input(int c1, int n1, const int* faces1, const int* vcount1, const double* xyz1, const int* tcount1,
              const int* tri1, const double* thick1, int vstride1, int tstride1, int c2, int n2, const int* faces2,
              const int* vcount2, const double* xyz2, const int* tcount2, const int* tri2, const double* thick2,
              int vstride2, int tstride2);
    int Init();
    int Reload(int c1, const double* xyz1, int vstride1, int c2, const double* xyz2, int vstride2);
    int Contact(int mode, int c1, int c2, int& count, int* faces1, int* faces2, int* flags);

    std::unique_ptr<CD_wrapper> m_pEngine;
    std::unique_ptr<CReg> m_pReg;
    std::unique_ptr<CModel> m_pModel;
    std::unique_ptr<CContact> m_pContact;

private:
    bool Ready() const { return m_pEngine && m_pModel && m_pContact; }
};
