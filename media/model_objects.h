#pragma once
// The two model objects a medium adapter owns: the subdomain's equilibrium
// table (media/equilibrium_table.h) and its real-gas record.
#include "media/equilibrium_table.h"

// The real-gas record of a subdomain (media/m_real_gas.h). The subdomain
// set-up makes it with NewRealGasSubdomain(media, host, RealGasVariant),
// stores it in the adapter's pRealGasModel and builds its model with
// CreateRealGasModel(record, component 0's substance record); the adapter
// releases both with DeleteRealGasModel.
struct RealGasSubdomain;
struct SubstanceRecord;
class CMediaPropAbstract;
class IProjectData;
RealGasSubdomain* NewRealGasSubdomain(CMediaPropAbstract* media, IProjectData* host, int realGasVariant);
int CreateRealGasModel(RealGasSubdomain* record, const SubstanceRecord* substance);
// Deletes the subdomain's real-gas record and the model it holds.
void DeleteRealGasModel(RealGasSubdomain* record);
