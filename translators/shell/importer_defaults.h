#pragma once
// The analysis and output defaults that both importers put into the master
// file .MAS of a new scratch model database, after creating its items 1 to
// 70 and writing the title lines and the file geometry of their own build.
#include <cstdint>

namespace translators::shell {

// Puts the default words of .MAS items 3, 5, 7, 10, 11, 12, 13, 16, 17, 23
// and 41 (record-store table 1; words numbered from 0, word 0 the item
// number) in their order: integers and 4-byte reals as the solver reads
// them. The items must exist.
void WRITE_IMPORTER_MAS_DEFAULTS();

} // namespace translators::shell
