#pragma once
// The card loop's dispatch: every card goes by the first letter of its
// keyword to a letter routine, which tests the keywords it knows and calls
// at most one handler; the current and increment cards of the replication
// rules and the integer field readers.
//
// Before the BEGIN line of a deck that has one, only the handlers of
// executive and case-control lines run (set selections, output requests,
// titles, PARAM, INCLUDE); bulk-data keywords there are passed over.
#include <cstdint>

namespace nastran {

// Reads the next non-empty card of the innermost input into RAW_CARD:
// 1 at the end of that file, else 0.
int NEXT_CARD();
void CLEAR_REPLICATION();
void TAKE_PLAIN_CARD();
void TAKE_REPLICATED_CARD();

// The integer of data field k (increment plus current value), written back.
std::int32_t READ_INT_FIELD(int k);
// The set id of a case-control line: the first integer after its "=", or,
// without one, the digit rule of raw field k.
std::int32_t READ_RAW_INT(int k);

void LOAD_SET_ADD(std::int64_t id);

// Calls the letter routine of the current card for the pass (1 or 2).
void NAS_DISPATCH(int pass);

void NAS_CARDS_A();
void NAS_CARDS_B();
void NAS_CARDS_C();
void NAS_CARDS_E();
void NAS_CARDS_F();
void NAS_CARDS_G();
void NAS_CARDS_H();
void NAS_CARDS_L();
void NAS_CARDS_M();
void NAS_CARDS_N();
void NAS_CARDS_O();
void NAS_CARDS_P1();
void NAS_CARDS_P();
void NAS_CARDS_R();
void NAS_CARDS_S();
void NAS_CARDS_T();

}  // namespace nastran
