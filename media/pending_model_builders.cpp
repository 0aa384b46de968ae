// Construction calls of the real-gas media that are not built yet: no
// real-gas model can be made, so the subdomain set-up reports that the
// subdomain has none.
#include "media/host_services.h"
#include "media/model_builders.h"

RealGasSubdomain* NewRealGasSubdomain() { return nullptr; }
void BindRealGasSubdomain(CMediaProp*, RealGasSubdomain*) {}
void SetRealGasKind(RealGasSubdomain*, int) {}
void CreateRealGasModel(RealGasSubdomain*, const SubstanceRecord*) {}
