#pragma once
// Constants and small helpers shared by the property operations of the
// media: the gas constant, the iteration limits and warnings every
// temperature search uses, and access to the host records of a query.
#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/mixture_rules.h"
#include "media/substra.h"

namespace substra {

// Universal gas constant [J/(mol K)].
inline constexpr double kGasConstant = 8.3144;
// Relative tolerance of the temperature iterations.
inline constexpr double kTemperatureTolerance = 1e-5;
// Start temperature of the enthalpy inversions [K].
inline constexpr double kStartTemperature = 300.0;

inline constexpr const char* kWarningParameters = "Warning 3002: Inconsistent physical parameters!\n";
inline constexpr const char* kWarningThermodynamics = "Warning 3003: Inconsistent thermodynamics!\n";

// The subdomain of a query's cell, or null after logging which operation met
// a cell without one (a host fault: the operations then answer 0).
inline SubdomainData* subdomain_of(const CMediaProp& media, const CellData* cell, const char* operation) {
    if (cell && cell->pSubdomain) return cell->pSubdomain;
    log(media.pProjectData, "Error: %s called without a cell or its subdomain\n", operation);
    return nullptr;
}

// The state values of a query's cell, or null after logging.
inline double* state_of(const CMediaProp& media, const CellData* cell, const char* operation) {
    if (cell && cell->pSubdomain && cell->pState) return cell->pState;
    log(media.pProjectData, "Error: %s called for a cell without state values\n", operation);
    return nullptr;
}

} // namespace substra
