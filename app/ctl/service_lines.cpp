#include "app/ctl/service_lines.h"

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace movri::ctl {
namespace {

std::string side_text(LineSide side) { return side == LineSide::a ? "a" : "b"; }

// A lines record side (see core/lines/lines_json.h) as the lines it tells.
SideLines side_from_json(const Json& json) {
  SideLines side;
  side.dtr = json.value("dtr", false);
  side.rts = json.value("rts", false);
  side.brk = json.value("break", false);
  side.ri = json.value("ri", false);
  side.driven = json.value("driven", false);
  const Json counts = json.value("counts", Json::object());
  side.counts.cts = counts.value("cts", 0u);
  side.counts.dsr = counts.value("dsr", 0u);
  side.counts.rng = counts.value("rng", 0u);
  side.counts.dcd = counts.value("dcd", 0u);
  side.counts.brk = counts.value("brk", 0u);
  return side;
}

class PairForwarder : public LineForwarder {
 public:
  PairForwarder(ServiceLines& lines, std::string id) : lines_(lines), id_(std::move(id)) {}
  void outputs_set(LineSide side, int bits) override { lines_.outputs_set(id_, side, bits); }
  void frame_set(LineSide side, std::uint32_t cflag) override { lines_.frame_set(id_, side, cflag); }
  void break_sent(LineSide side) override { lines_.break_sent(id_, side); }
  Claim claim_outputs(LineSide side, const std::string& link) override { return lines_.claim_outputs(id_, side, link); }

 private:
  ServiceLines& lines_;
  std::string id_;
};

}  // namespace

Result<std::unique_ptr<ServiceLines>> ServiceLines::start(ServiceClient requests, ServiceClient events,
                                                         const std::vector<std::string>& ids) {
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));
  std::unique_ptr<ServiceLines> made(new ServiceLines(std::move(requests), std::move(events), std::move(stop)));
  made->events_.keep_events(true);
  for (const std::string& id : ids) {
    made->copies_[id] = std::make_shared<PairLines>();
    auto record = made->requests_.call("vsp_lines", Json{{"id", id}});
    if (!record) return fail(record.error());
    made->take(id, record);
  }
  made->events_.stop_when(made->stop_.get(), POLLIN);
  made->follower_ = std::thread([raw = made.get()] { raw->follow(); });
  return made;
}

ServiceLines::ServiceLines(ServiceClient requests, ServiceClient events, UniqueFd stop)
    : requests_(std::move(requests)), events_(std::move(events)), stop_(std::move(stop)) {}

ServiceLines::~ServiceLines() {
  std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  if (follower_.joinable()) follower_.join();
}

std::shared_ptr<LineForwarder> ServiceLines::forwarder_for(const std::string& id) {
  return std::make_shared<PairForwarder>(*this, id);
}

void ServiceLines::take(const std::string& id, const Result<Json>& record) {
  if (!record || !record->is_object()) return;
  ModemLines told;
  told[LineSide::a] = side_from_json(record->value("a", Json::object()));
  told[LineSide::b] = side_from_json(record->value("b", Json::object()));
  copies_.at(id)->change([&told](ModemLines) { return told; });
}

// The program's call is answered already, from the copy; should the service
// not take a change (it stopped, say), the next copy it sends says so.
void ServiceLines::outputs_set(const std::string& id, LineSide side, int bits) {
  std::lock_guard hold(exchange_);
  take(id, requests_.call("vsp_set_lines", Json{{"id", id},
                                                {"side", side_text(side)},
                                                {"dtr", (bits & TIOCM_DTR) != 0},
                                                {"rts", (bits & TIOCM_RTS) != 0},
                                                {"program", true}}));
}

void ServiceLines::frame_set(const std::string& id, LineSide side, std::uint32_t cflag) {
  std::lock_guard hold(exchange_);
  (void)requests_.call("vsp_set_frame", Json{{"id", id}, {"side", side_text(side)}, {"cflag", cflag}});
}

void ServiceLines::break_sent(const std::string& id, LineSide side) {
  std::lock_guard hold(exchange_);
  take(id, requests_.call("vsp_send_break", Json{{"id", id}, {"side", side_text(side)}}));
}

// A service that cannot answer (an older one, one that stopped) leaves the
// lines as they were before there was any owner: every set goes on.
LineForwarder::Claim ServiceLines::claim_outputs(const std::string& id, LineSide side, const std::string& link) {
  Json args{{"id", id}, {"side", side_text(side)}, {"holder", static_cast<long long>(::getpid())}};
  if (!link.empty()) args["link"] = link;
  std::lock_guard hold(exchange_);
  auto answer = requests_.call("vsp_claim_lines", args);
  if (!answer || !answer->is_object()) return LineForwarder::Claim::granted;
  if (answer->value("read_only", false)) return LineForwarder::Claim::discarded;
  return answer->value("granted", true) ? LineForwarder::Claim::granted : LineForwarder::Claim::busy;
}

// Each vsp:lines says some pair's lines changed; the copies are fetched
// afresh, under the exchange's lock, rather than taken from the event, which
// may be older than a change this process made meanwhile.
void ServiceLines::follow() {
  while (true) {
    auto event = events_.next_event(std::chrono::hours(1));
    if (!event || events_.stopped()) return;
    if (!*event || (*event)->value("event", "") != "vsp:lines") continue;
    std::lock_guard hold(exchange_);
    for (const auto& [id, copy] : copies_) take(id, events_.call("vsp_lines", Json{{"id", id}}));
  }
}

}  // namespace movri::ctl
