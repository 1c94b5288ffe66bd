#pragma once
// What the RFC 2217 session is told of the link's terminal: the line
// settings its program set, read from the master, and the frame a supervised
// program set at side A, which the pseudo-terminal does not keep.

#include "core/remote/rfc2217_session.h"

#include <string>

namespace movri {

class PairLines;

// The settings the link was created with, for the session to send nothing
// until the program changes them; untouched when the terminal cannot be read.
void tell_created_settings(int master, Rfc2217Session& session);
// The settings now (lines: the pair's, none when they are not carried):
// what changed goes to out while connected; nothing when the terminal cannot
// be read.
void tell_link_settings(int master, const PairLines* lines, bool connected, Rfc2217Session& session,
                        std::string& out);

}  // namespace movri
