#pragma once
// Construction of the two model objects a subdomain's medium adapter owns:
// the real-gas record with its model, and the equilibrium table of a
// reacting mixture. The subdomain set-up calls these; the real-gas and
// reacting-mixture media define them.
#include <string>

#include "media/model_objects.h"
#include "media/substra.h"

class CMediaProp;

// ---------------------------------------------------------------- real gas
// A new, cleared real-gas record (nKind 1), to be freed by
// DeleteRealGasModel; null when it cannot be made.
RealGasSubdomain* NewRealGasSubdomain();
// Binds the record to the media object and its host.
void BindRealGasSubdomain(CMediaProp* media, RealGasSubdomain* record);
// nKind: 1, 2 or 3.
void SetRealGasKind(RealGasSubdomain* record, int kind);
// Builds the record's model from the real-gas component's substance record
// (once: a record that has a model keeps it).
void CreateRealGasModel(RealGasSubdomain* record, const SubstanceRecord* substance);

// ---------------------------------------------------------------- equilibrium table
// A new, empty table: mode 1 the equilibrium table, 2 the ignition-delay
// table, over nP x nT x nY grid points, with its temperature and volume
// axes logarithmic and no ideal-gas initialisation; null when it cannot be
// made. Released through its virtual destructor.
Cheq_tbl_base* NewCheqTable(int mode, IProjectData* host, CMediaProp* media, int nP, int nT, int nY);
// Paths of the table's two cache files.
void CheqSetFileNames(Cheq_tbl_base* table, const std::string& tblFile, const std::string& cTblFile);
// Fuel and oxidizer stream definitions; the sum of their element counts
// (0: a stream could not be read).
int CheqSetStreams(Cheq_tbl_base* table, const char* fuel, const char* oxidizer);
// Ignition-delay constants, each marked as set.
void CheqSetIgnition(Cheq_tbl_base* table, double Tign, double slope, double rate);
// The eight tracked product species; 1 on success.
int CheqSetProducts(Cheq_tbl_base* table, char** names);
// Restores the table from its cache files or computes it over the pressure
// and temperature range [Pa, K]; 0 on success, else an error number.
int CheqBuildTable(Cheq_tbl_base* table, double pMin, double pMax, double tMin, double tMax);
