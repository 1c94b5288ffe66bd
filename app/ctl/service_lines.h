#pragma once
// The lines of pairs that live in the service, for programs supervised here
// (exec): each pair's PairLines is a copy of the service's, which a second
// connection keeps current by following vsp:lines; a program's DTR, RTS,
// frame and breaks go to the service, which holds the lines.

#include "app/ctl/service_client.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "core/lines/line_forwarder.h"
#include "core/lines/pair_lines.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace movri::ctl {

class ServiceLines {
 public:
  // requests carries the program's operations; events is followed for the
  // changes made elsewhere. Each pair's copy starts as the service has it.
  static Result<std::unique_ptr<ServiceLines>> start(ServiceClient requests, ServiceClient events,
                                                     const std::vector<std::string>& ids);
  ~ServiceLines();

  ServiceLines(const ServiceLines&) = delete;
  ServiceLines& operator=(const ServiceLines&) = delete;

  std::shared_ptr<PairLines> lines_of(const std::string& id) const { return copies_.at(id); }
  std::shared_ptr<LineForwarder> forwarder_for(const std::string& id);

  void outputs_set(const std::string& id, LineSide side, int bits);
  void frame_set(const std::string& id, LineSide side, std::uint32_t cflag);
  void break_sent(const std::string& id, LineSide side);
  // Whether the program on link (empty: the side's own) may change side's
  // DTR and RTS (see LineForwarder::claim_outputs). This process stands for
  // the program: its ownership ends when this process does.
  LineForwarder::Claim claim_outputs(const std::string& id, LineSide side, const std::string& link);

 private:
  ServiceLines(ServiceClient requests, ServiceClient events, UniqueFd stop);
  // Takes the service's answer (a vsp_lines record) into the pair's copy.
  void take(const std::string& id, const Result<Json>& record);
  void follow();

  ServiceClient requests_;
  ServiceClient events_;
  UniqueFd stop_;  // an eventfd: the follower ends
  std::map<std::string, std::shared_ptr<PairLines>> copies_;
  // One exchange with the service at a time, from either thread: a copy
  // fetched before a program's change is never taken after the change's answer.
  std::mutex exchange_;
  std::thread follower_;
};

}  // namespace movri::ctl
