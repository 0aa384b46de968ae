/*
 * Holds the run's single model and output records and resets them between runs.
 */
#include "translators/exodus/exodus_model.h"

namespace exodus {

ExoModel EXO_MODEL;
ExoOutput EXO_OUTPUT;

void ExoModel::reset() { *this = ExoModel{}; }

void ExoOutput::reset() {
    if (file) std::fclose(file);
    file = nullptr;
    failed = false;
}

} // namespace exodus
