#pragma once
// A break sent from one side of a pair, delivered to the other as a real
// port's line discipline delivers one it receives.

#include "core/lines/line_access.h"

namespace movri {

// By the receiving side's settings: nothing with IGNBRK, \377 \0 \0 with
// PARMRK, else one NUL; the receiver's brk count grows either way.
void deliver_break(PairLineAccess& pair, LineSide from);

}  // namespace movri
