#pragma once
// The notices of a run, kept by the translator shell for both importers and
// written under the header of the command file.
#include "translators/shell/import_notices.h"

namespace nastran {

using translators::shell::not_converted_count;
using translators::shell::NOTICE;
using translators::shell::notice_count;
using translators::shell::notice_lines;
using translators::shell::NOTICE_NOT_CONVERTED;
using translators::shell::reset_notices;

}  // namespace nastran
