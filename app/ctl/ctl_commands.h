#pragma once
// Each of movri-vsp-ctl's commands: prints its result on stdout, a failure on
// stderr, and answers the exit status (0 done, 1 failed).

#include "app/ctl/ctl_args.h"
#include "app/ctl/service_client.h"

#include <string>
#include <string_view>

namespace movri::ctl {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// "movri-vsp-ctl: <text>" on stderr; answers exit_failed.
int report_failure(std::string_view text);

// Through the service.
int list_pairs(ServiceClient& service, const CtlRequest& request);
int create_pair(ServiceClient& service, const CtlRequest& request);
int remove_pairs(ServiceClient& service, const CtlRequest& request);
int save_pair(ServiceClient& service, const CtlRequest& request);
int show_settings(ServiceClient& service, const CtlRequest& request);
int set_pacing(ServiceClient& service, const CtlRequest& request);
int follow_traffic(ServiceClient& service, const CtlRequest& request);
int show_lines(ServiceClient& service, const CtlRequest& request);
// Plays a recording (and rules) at one side of a pair until its end.
int replay_twin(ServiceClient& service, const CtlRequest& request);
// Supervises the command for pairs in the service; takes service over.
int exec_pairs(ServiceClient& service, const CtlRequest& request);
// The machine's serial ports (vsp_devices).
int list_devices(ServiceClient& service, const CtlRequest& request);

// A pair's seeded faults: set in one direction, off, or shown (vsp_set_faults, vsp_faults).
int set_faults(ServiceClient& service, const CtlRequest& request);

// One side's line settings (a vsp_serial_state side) in words.
std::string settings_text(const Json& side);

// In this process, without the service.
int run_pairs(const CtlRequest& request);
// replay --port: plays at a serial port rather than a pair's side.
int replay_at_port(const CtlRequest& request);

// Through the service: serves a pair's side to the network, or stops serving it.
int serve_pair(ServiceClient& service, const CtlRequest& request);
int unserve_pair(ServiceClient& service, const CtlRequest& request);
// Through the service: adds a tap on a pair's side and prints its link, or removes one.
int share_pair(ServiceClient& service, const CtlRequest& request);
int unshare_pair(ServiceClient& service, const CtlRequest& request);

}  // namespace movri::ctl
