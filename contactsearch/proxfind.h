#pragma once
// The exports of libProxfind.so, the contact-pair search, for hosts that load
// it by name. Every argument is passed by reference; every function answers
// 0.0 on success and 1.0 on failure.
//
// Order of calls: SearchSetUp once; SearchParms once; SearchInput for pairs
// of components until every face 1..nfaces is registered; then per search
// cycle SearchInit, and for each pair of components SearchReload followed by
// SearchContact.
extern "C" {
using SearchSetUpFn = double (*)();
using SearchParmsFn = double (*)(int* ncomp, int* nfaces, int* maxfaces);
// Per component: number, face count, face numbers, per-face vertex counts,
// coordinates (face k's vertices from element 3 (k-1) vstride), per-face
// triangle counts, triangles (0-based, face k's from element 3 (k-1)
// tstride), per-face shell thickness (0 for a solid's face), vstride,
// tstride; then the same ten for the second component.
using SearchInputFn = double (*)(int* c1, int* n1, int* faces1, int* vcount1, double* xyz1, int* tcount1,
                                 int* tri1, double* thick1, int* vstride1, int* tstride1, int* c2, int* n2,
                                 int* faces2, int* vcount2, double* xyz2, int* tcount2, int* tri2, double* thick2,
                                 int* vstride2, int* tstride2);
using SearchInitFn = double (*)();
using SearchReloadFn = double (*)(int* c1, double* xyz1, int* vstride1, int* c2, double* xyz2, int* vstride2);
// faces1, faces2 and flags hold (faces of c1) x (faces of c2) entries.
using SearchContactFn = double (*)(int* mode, int* c1, int* c2, int* count, int* faces1, int* faces2, int* flags);
}
