/*
 * Supplies the fixed help text and the name of the mode switch for the headless program. main()
 * passes this one object first to answer_program_options(), which may end the program with a
 * status, and then to mode_given(), whose result chooses between the socket service and stdin and
 * stdout. The text describes behaviour implemented by other code, so a change to event names,
 * answer order or signal handling has to be repeated here.
 */
#pragma once
// What movri-vsp-headless --help says: the JSON-lines protocol in brief.

#include "app/program_options.h"

namespace movri {

// The initializers are positional: name, main text, switch, switch text. Adjacent literals join
// into one string, so each printed line needs its own \n, and a comma lost between two items would
// merge them.
inline constexpr ProgramHelp headless_help{
    "movri-vsp-headless",
    "Movri VSP without a window: creates pairs of connected virtual serial ports\n"
    "and answers the application's commands as JSON lines, for scripts and CI.\n"
    "\n"
    "Protocol, one JSON object per line:\n"
    "  stdin   {\"id\": <any JSON>, \"cmd\": \"<command>\", \"args\": {...}}  (args may be left out)\n"
    "  stdout  {\"id\": <same>, \"ok\": <result>}  or  {\"id\": <same>, \"error\": \"<text>\"}\n"
    "          {\"event\": \"vsp:stats\", \"payload\": [<pairs>]}  once a second\n"
    "          {\"event\": \"vsp:traffic\", \"payload\": [...]}  while a traffic monitor is on\n"
    "          {\"event\": \"vsp:serial\", \"payload\": [<line settings>]}  after it, when they changed\n"
    "          {\"event\": \"vsp:remote\", \"payload\": [<remote states>]}  when a remote pair's connection changes\n"
    "  A line that is not such a request is answered with an error; the host goes on.\n"
    "  Requests take effect one after another, in the order written, and are\n"
    "  answered in that order; update_check and update_download run beside them.\n"
    "  At end of input, or on SIGINT, SIGTERM or SIGHUP, every pair is closed (its\n"
    "  links removed) and the host exits 0.\n"
    "\n"
    "Service: with --serve the same protocol is spoken on the Unix socket\n"
    "  $XDG_RUNTIME_DIR/movri-vsp/control.sock, to any number of clients at once\n"
    "  (each gets its own answers and every event), one service per user. Saved\n"
    "  pairs (vsp_save_pair) are made again at its start; SIGINT or SIGTERM closes\n"
    "  every pair and exits 0.\n"
    "\n"
    "Example: create the pair \"demo\", then remove it.\n"
    "  {\"id\":1,\"cmd\":\"vsp_create_pair\",\"args\":{\"command\":{\"provider\":\"pty\",\"name\":\"demo\"}}}\n"
    "  {\"id\":2,\"cmd\":\"vsp_remove_pair\",\"args\":{\"id\":\"pty-demo\"}}\n",
    "--serve",
    "      --serve    serve the protocol on $XDG_RUNTIME_DIR/movri-vsp/control.sock\n"
    "                 instead of stdin and stdout\n",
};

}  // namespace movri
