#pragma once
// Set-up of a subdomain's model objects: the real-gas model and the
// equilibrium table, created from the subdomain's first component and handed
// to the subdomain's medium adapter, which owns them.
#include <string>

#include "media/media_prop.h"
#include "media/model_objects.h"

// The construction calls the set-up makes, as one replaceable set (the
// default forwards to the real-gas and reacting-mixture media).
class SubdomainModelBuilders {
public:
    virtual RealGasSubdomain* NewRealGasSubdomain(CMediaProp* media, IProjectData* host, int variant) = 0;
    virtual int CreateRealGasModel(RealGasSubdomain* record, const SubstanceRecord* substance) = 0;
    virtual Cheq_tbl_base* NewCheqTable(int mode, IProjectData* host, CMediaProp* media, int nP, int nT, int nY) = 0;
    virtual void CheqSetFileNames(Cheq_tbl_base* table, const std::string& tblFile, const std::string& cTblFile) = 0;
    virtual int CheqSetStreams(Cheq_tbl_base* table, const char* fuel, const char* oxidizer) = 0;
    virtual void CheqSetIgnition(Cheq_tbl_base* table, double Tign, double slope, double rate) = 0;
    virtual int CheqSetProducts(Cheq_tbl_base* table, char** names) = 0;
    virtual int CheqBuildTable(Cheq_tbl_base* table, double pMin, double pMax, double tMin, double tMax) = 0;

protected:
    ~SubdomainModelBuilders() = default;
};

// The set-up of one subdomain (operation InitSubdomainModels) with the given
// construction calls: 1 when the equilibrium table could not be set up,
// else 0.
int SetUpSubdomainModels(CMediaProp& media, SubdomainData* subdomain, SubdomainModelBuilders& builders);
