#pragma once
// The card handlers of the keyword dispatch. Each works on the current card
// (CARD_FIELDS) through the field readers and writes the scratch database.
namespace nastran {

// Property cards (second pass).
void NAS_PBAR();
void NAS_PBEAM();
void NAS_PBEND();
void NAS_PBUSH();
void NAS_PCOMP();
void NAS_PCONEAX();
void NAS_PELAS();
void NAS_PGAP();
void NAS_PHBDY();
void NAS_PHEX();
void NAS_PMASS();
void NAS_PQDMEM();
void NAS_PQUAD4();  // also PTRIA1, PTRIA2, PTRIA3, PTRIA6
void NAS_PROD();
void NAS_PSHEAR();
void NAS_PSHELL();
void NAS_PSOLID();
void NAS_PTRIM6();
void NAS_PTUBE();
void NAS_PBARL();

// Parameters, requests, orientation defaults and set cards.
void BULK_INIT();
void NAS_PARAM();
void NAS_APP();
void NAS_AXIC();
void NAS_HARMONICS();
void NAS_MODES();
void NAS_STRESS_REQUEST();
void NAS_BAROR();
void NAS_BEAMOR();
void NAS_BSET();
void NAS_BSET1();
void NAS_TITLE();
void NAS_SUBTITLE();

// Pressure and beam loads (second pass).
void NAS_PLOAD();
void NAS_PLOADX();
void NAS_PLOAD1();
void NAS_PLOAD2();
void NAS_PLOAD3();
void NAS_PLOAD4();
void NAS_PRESAX();

// Element connectivity.
void NAS_CBAR();
void NAS_CBEAM();
void NAS_CBEND();
void NAS_CBUSH();
void NAS_CCONEAX();
void NAS_CELAS1();
void NAS_CELAS2();
void NAS_CELAS3();
void NAS_CELAS4();
void NAS_CFLUID();
void NAS_CFTUBE();
void NAS_CGAP();
void NAS_CHBDY();
void NAS_CHEXA();  // also CHEX20
void NAS_CHEX8();
void NAS_CMASS1();
void NAS_CMASS2();
void NAS_CMASS3();
void NAS_CMASS4();
void NAS_CONM1();
void NAS_CONM2();
void NAS_CONROD();
void NAS_CPENTA();
void NAS_CQUAD4();
void NAS_CQUADR();
void NAS_CQUAD1();
void NAS_CQUAD2();
void NAS_CQDMEM1();
void NAS_CQDMEM2();
void NAS_CQDPLT();
void NAS_CQUAD8();
void NAS_CROD();
void NAS_CSHEAR();
void NAS_CTETRA();
void NAS_CTRAPAX();
void NAS_CTRAPRG();
void NAS_CTRIA3();
void NAS_CTRIAR();
void NAS_CTRIA1();  // also CTRIA2
void NAS_CTRIA6();
void NAS_CTRIAAX();
void NAS_CTRIARG();  // also CRIGD1 and CRIGD2
void NAS_CTRIAX6();
void NAS_CTRIM6();
void NAS_CTRMEM();
void NAS_CTRPLT();
void NAS_CTUBE();
void NAS_CWEDGE();

// Grid points and coordinate systems.
void NAS_GRID();
void NAS_GRDSET();
void NAS_RINGAX();
void NAS_CORD1R();
void NAS_CORD1C();
void NAS_CORD1S();
void NAS_CORD2R();
void NAS_CORD2C();
void NAS_CORD2S();

// Materials.
void NAS_MAT1();
void NAS_MAT2();
void NAS_MAT3();
void NAS_MAT4();
void NAS_MAT5();
void NAS_MAT8();
void NAS_MAT9();

// Loads, temperatures and eigenvalue cards.
void NAS_FORCE();
void NAS_FORCE1();
void NAS_FORCE2();
void NAS_FORCEAX();
void NAS_MOMENT();
void NAS_MOMENT1();
void NAS_MOMENT2();
void NAS_MOMAX();
void NAS_GRAV();
void NAS_RFORCE();
void NAS_TEMP();
void NAS_TEMPAX();
void NAS_TEMPD();
void NAS_EIGRL();
void NAS_EIGR();
void NAS_EIGB();

// Rigid elements.
void NAS_RBAR();
void NAS_RBE1();
void NAS_RBE2();
void NAS_RBE3();

// Constraints.
void NAS_SPC();
void NAS_SPCD();
void NAS_SPC1();
void NAS_SPCAX();
void NAS_SUPAX();
void NAS_OMIT();
void NAS_OMIT1();
void NAS_CSET();
void NAS_CSET1();
void NAS_MPC();
void NAS_MPCAX();

}  // namespace nastran
