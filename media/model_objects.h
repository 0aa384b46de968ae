#pragma once
// The two model objects a medium adapter owns: the subdomain's equilibrium
// table and its real-gas record. The table's lookups and the real-gas model
// come with the reacting-mixture and real-gas media; until then these are
// the owning handles the adapter deletes.
#include "media/equilibrium_table.h"

struct RealGasSubdomain;
// Deletes the subdomain's real-gas record and the model it holds.
void DeleteRealGasModel(RealGasSubdomain* record);
