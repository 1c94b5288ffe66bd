#pragma once
// The telnet commands and options (RFC 854), and the COM-PORT-OPTION's
// commands and values (RFC 2217), as both ends of a connection use them.

#include <cstdint>

namespace movri {

namespace telnet {
inline constexpr std::uint8_t se = 240, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254, iac = 255;
inline constexpr std::uint8_t binary = 0, echo = 1, suppress_go_ahead = 3, com_port_option = 44;
// COM-PORT-OPTION commands of the client; the server answers each with the same number plus 100.
inline constexpr std::uint8_t set_baudrate = 1, set_datasize = 2, set_parity = 3, set_stopsize = 4, set_control = 5;
inline constexpr std::uint8_t notify_modemstate = 7, purge_data = 12;
// PURGE-DATA values: the server's buffer of data from its port, of data for it, or both.
inline constexpr std::uint8_t purge_received = 1, purge_transmit = 2, purge_both = 3;
// SET-CONTROL values for the lines the client drives.
inline constexpr std::uint8_t break_on = 5, break_off = 6, dtr_on = 8, dtr_off = 9, rts_on = 11, rts_off = 12;
// The modem lines in a NOTIFY-MODEMSTATE value (the low four bits say which changed).
inline constexpr std::uint8_t modem_dcd = 0x80, modem_ri = 0x40, modem_dsr = 0x20, modem_cts = 0x10;
inline constexpr std::uint8_t server_offset = 100;
}  // namespace telnet

}  // namespace movri
