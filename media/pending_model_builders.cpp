// Construction calls of the real-gas and reacting-mixture media that are not
// built yet: no model object can be made, so the subdomain set-up reports
// that the subdomain has none.
#include "media/host_services.h"
#include "media/model_builders.h"

RealGasSubdomain* NewRealGasSubdomain() { return nullptr; }
void BindRealGasSubdomain(CMediaProp*, RealGasSubdomain*) {}
void SetRealGasKind(RealGasSubdomain*, int) {}
void CreateRealGasModel(RealGasSubdomain*, const SubstanceRecord*) {}

Cheq_tbl_base* NewCheqTable(int, IProjectData* host, CMediaProp*, int, int, int) {
    substra::log(host, "Error: %s is not yet available in this build of the media library\n", "NewCheqTable");
    return nullptr;
}
void CheqSetFileNames(Cheq_tbl_base*, const std::string&, const std::string&) {}
int CheqSetStreams(Cheq_tbl_base*, const char*, const char*) { return 0; }
void CheqSetIgnition(Cheq_tbl_base*, double, double, double) {}
int CheqSetProducts(Cheq_tbl_base*, char**) { return 0; }
int CheqBuildTable(Cheq_tbl_base*, double, double, double, double) { return 1; }
