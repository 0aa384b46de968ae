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

// The equilibrium table is made through CheqCreateTable and the stream,
// product and build calls of the reacting-mixture media
// (media/equilibrium_table.h, equilibrium_species.h, equilibrium_build.h).
