#pragma once
// The programs of serial_lines.py that every way of supervising a command
// (`run` with its own pairs, `exec` with the service's) must pass alike; each
// is one program run, named by its case.

#include <array>

namespace movri::testing {

inline constexpr std::array serial_line_cases = {
    "modem_a_to_b",         // A's DTR and RTS are B's DSR, DCD and CTS
    "modem_b_to_a",         // and back
    "modem_from_a_thread",  // the same, from a second thread of the program
    "break_nul",            // a break reads as one NUL
    "break_parmrk",         // as \377 \0 \0 with PARMRK
    "break_ignbrk",         // as nothing with IGNBRK
    "break_count",          // and counts in the receiver's brk
    "frame_7e1",            // 7E1 set at A reads back as 7E1, B stays 8N1
    "other_terminal",       // another pseudo-terminal: the kernel's ENOTTY
    "static_get",           // a static program's TIOCMGET
    "static_wait",          // TIOCMIWAIT wakes on a change, a signal interrupts it
};

}  // namespace movri::testing
