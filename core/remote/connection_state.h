#pragma once
// Where a remote pair's connection is in its life.

namespace movri {

enum class ConnectionState {
  looking_up,   // the host's addresses, within the try's deadline
  connecting,
  negotiating,  // connected to the server, its telnet answer awaited
  settling,     // accepted (and negotiated): does the server keep it?
  connected,
  waiting,      // the pause before the next try
  failed,       // the first try failed: there is no other
  stopped,
};

}  // namespace movri
