/*
 * Holds the usage text as one compile-time constant, with no code to build or format it. Nothing
 * ties it to the parser: the verbs and options in parse_ctl_args, and the exit statuses 0, 1 and 2
 * that ctl_commands.h names exit_ok, exit_failed and exit_usage, are repeated here by hand. A
 * change to any of these leaves the text as it was until it is edited too.
 */
#pragma once
// What movri-vsp-ctl --help says.

#include <string_view>

namespace movri::ctl {

// The adjacent literals join into one string with nothing put between them, so each line needs its
// own \n, and a line without it would run into the next. The view points at a literal, which lives
// as long as the program, so it can be kept or passed on without a copy. Being inline, it is one
// object however many sources include the header. Nothing is substituted: $XDG_RUNTIME_DIR and
// <NAME> reach the reader as written. Descriptions start at the same column, and a command too
// long for that puts its description on the next line.
inline constexpr std::string_view ctl_help =
    "Usage: movri-vsp-ctl COMMAND [ARGUMENTS]\n"
    "\n"
    "Movri VSP from a shell: pairs of connected virtual serial ports, made and\n"
    "watched through the Movri VSP service (run makes its own, without it).\n"
    "\n"
    "Commands:\n"
    "  list [--json]                  the pairs: name, links A and B, provider, bytes\n"
    "                                 each way, remote connection, saved\n"
    "  create [NAME] [--remote ADDRESS] [--save]\n"
    "                                 make a pair (a remote one for ADDRESS,\n"
    "                                 rfc2217://host:port or tcp://host:port) and\n"
    "                                 print its links; --save keeps it across restarts\n"
    "  remove NAME...                 remove pairs, their links with them (a saved\n"
    "                                 pair is forgotten, not to come back)\n"
    "  save NAME, unsave NAME         keep a pair across restarts of the service, or not\n"
    "  settings NAME                  each side's line settings, and what differs\n"
    "  pace NAME on|off               deliver the bytes at the sender's line rate, or at once\n"
    "  monitor NAME [--raw a_to_b|b_to_a]\n"
    "                                 follow the pair's traffic (time, direction, hex,\n"
    "                                 ASCII) until Ctrl-C; --raw writes one direction's\n"
    "                                 bytes to stdout\n"
    "  lines NAME [--side a|b [--dtr on|off] [--rts on|off] [--ri on|off] [--break MS]]\n"
    "                                 both sides' modem lines, their counts and\n"
    "                                 settings; with --side, set that side's DTR,\n"
    "                                 RTS or RI, or send a break from it, first\n"
    "  run NAME... [-- COMMAND...]    make the pairs in this process, without the\n"
    "                                 service, print their links as MOVRI_VSP_<NAME>_A\n"
    "                                 and _B (on stderr with a COMMAND, whose stdout\n"
    "                                 is its own), run COMMAND with them in its\n"
    "                                 environment and exit with its status (or wait\n"
    "                                 for Ctrl-C); the pairs go when it ends. COMMAND\n"
    "                                 and what it starts get full serial lines on\n"
    "                                 them (modem lines, break, data bits, parity);\n"
    "                                 (run --lines NAME...: fail where they cannot)\n"
    "\n"
    "The service: start it with 'systemctl --user start movri-vsp', or by hand\n"
    "with 'movri-vsp-headless --serve'. It listens at\n"
    "$XDG_RUNTIME_DIR/movri-vsp/control.sock.\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason on stderr), 2 a usage error;\n"
    "run exits with its command's status, 127 when there is no such command\n"
    "and 126 when it cannot be run.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "See movri-vsp-ctl(1) for more.\n";

}  // namespace movri::ctl
