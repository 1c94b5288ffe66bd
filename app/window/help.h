/*
 * Holds the help text as a compile-time constant, which main hands to answer_program_options
 * before GTK starts, so printing it does not depend on a display.
 */
#pragma once
// What movri-vsp --help says.

#include "app/program_options.h"

namespace movri {

inline constexpr ProgramHelp window_help{
    "movri-vsp",
    "Movri VSP, a virtual serial port manager: opens its window, where pairs of\n"
    "connected virtual serial ports are created, watched and removed. Whatever a\n"
    "program writes to side A of a pair is read at side B, and back. Scripts use\n"
    "movri-vsp-headless instead.\n"
    "\n"
    "The window keeps its settings and notes in $XDG_DATA_HOME/com.movri.vsp\n"
    "(~/.local/share/com.movri.vsp when XDG_DATA_HOME is unset).\n",
};

}  // namespace movri
