/*
 * Joins a local pseudo-terminal to a serial port on the network and presents the two as one pair.
 * create_remote_pair opens the terminal, makes the link and starts the connection, and builds a
 * RemotePair only if the connection's first outcome is good. From then on the pair passes sends,
 * fault filters and tap filters to the connection on its bridge thread, and answers queries from
 * the connection's published state and the shared counters. The counters, the monitor and the
 * modem lines are the same objects on both sides, so neither has to copy them to the other.
 */
#include "core/remote/remote_pair.h"

#include "base/text.h"
#include "core/monitor/line_observer.h"
#include "core/pty/pty_endpoint.h"
#include "core/remote/remote_serial_state.h"

#include <asio/post.hpp>

#include <chrono>

#include <sys/stat.h>

namespace movri {

namespace {

// The taps of a remote pair's link meet its connection's relay.
class ConnectionTapRoute final : public TapRoute {
 public:
  // The pointer is weak so that the taps holding this route don't keep the connection alive. Once
  // it is gone, set_filter does nothing and send_here answers SendOutcome::gone.
  explicit ConnectionTapRoute(std::weak_ptr<RemoteConnection> connection) : connection_(std::move(connection)) {}
  void set_filter(TrafficDirection toward, std::shared_ptr<ChunkFilter> filter) override {
    if (auto connection = connection_.lock()) connection->set_tap_filter(toward, std::move(filter));
  }
  SendOutcome send_here(TrafficDirection onward, std::string bytes) override {
    auto connection = connection_.lock();
    return connection ? connection->send_here(onward, std::move(bytes)) : SendOutcome::gone;
  }

 private:
  std::weak_ptr<RemoteConnection> connection_;
};

}  // namespace

// The initializers rely on the members' declaration order. link_ comes before seat_, so it still
// reads the parameter seat before that is moved from; taps_ comes last and must use seat_ and
// name_, whose parameters are empty by then. The default initializer of faults_ reads monitor_,
// link_ and lines_, so it has to stay declared after them.
RemotePair::RemotePair(std::string name, std::string address, LinkClaim link, BridgeSeat seat,
                       std::shared_ptr<RemoteConnection> connection, std::shared_ptr<ByteCounter> to_server,
                       std::shared_ptr<ByteCounter> from_server, std::shared_ptr<TrafficMonitor> monitor,
                       UniqueFd slave, std::shared_ptr<PairLines> lines)
    : name_(std::move(name)),
      address_(std::move(address)),
      link_(std::make_shared<PtyLine>(seat.thread().io_context(), std::move(link), std::move(slave))),
      seat_(std::move(seat)),
      connection_(std::move(connection)),
      to_server_(std::move(to_server)),
      from_server_(std::move(from_server)),
      monitor_(std::move(monitor)),
      lines_(std::move(lines)),
      taps_(seat_.thread(), std::string(remote_id_prefix) + name_) {
  taps_.attach(std::make_shared<ConnectionTapRoute>(connection_));
}

PairLineAccess RemotePair::line_access() {
  PairLineAccess access;
  access.id = std::string(remote_id_prefix) + name_;
  access.lines = lines_;
  // Side B has no terminal here, so its slave is -1 and its device is never filled in. If fstat
  // fails, side A's device keeps its default too.
  access.slaves = {link_->slave(), -1};
  struct stat status {};
  if (::fstat(link_->slave(), &status) == 0) access.devices[0] = status.st_rdev;
  // The connection sees a break from A in B's count and sends it on.
  access.deliver = [this](LineSide to, std::string bytes) {
    // Bytes for side B are dropped here. The callback holds a bare this, so it may be called only
    // while the pair lives.
    if (to == LineSide::a) send_to_local(std::move(bytes));
  };
  return access;
}

RemotePair::~RemotePair() {
  link_->close();     // a hang-up to come then leaves the connection alone
  taps_.close_all();  // before the connection stops: they reach it until then
  connection_->stop();
  link_->release();
}

PairRecord RemotePair::record() const {
  PairRecord record;
  record.id = std::string(remote_id_prefix) + name_;
  record.provider = ProviderKind::rfc2217;
  record.port_a = lossy_utf8(link_->link().native());
  record.port_b = address_;
  record.active = true;  // also while reconnecting: the link is there and takes writes
  record.bytes_a_to_b = to_server_->load();
  record.bytes_b_to_a = from_server_->load();
  record.faults = faults_.any();
  return record;
}

SendOutcome RemotePair::send(TrafficDirection dir, std::string bytes) {
  return dir == TrafficDirection::a_to_b ? send_to_server(std::move(bytes)) : send_to_local(std::move(bytes));
}

std::string RemotePair::receiver(TrafficDirection dir) const {
  return dir == TrafficDirection::a_to_b ? "the server" : Pair::receiver(dir);
}

std::function<void()> RemotePair::retry() {
  return [connection = connection_] { connection->retry_now(); };
}

// A hang-up toward the link hangs its program up, as a PTY pair's side. It
// is made after the chunk under way (pass() is in the middle of it), on the
// connection's thread, where the master is.
bool RemotePair::set_faults(TrafficDirection dir, const std::optional<FaultPlan>& plan) {
  // The filter gets its hang-up callback before the connection receives it, so the relay never
  // runs one that can't hang up yet. A null filter skips that wiring but is still passed on, as is
  // one for a_to_b.
  faults_.set(dir, plan, [this](TrafficDirection on, std::shared_ptr<FaultFilter> filter) {
    if (filter && on == TrafficDirection::b_to_a) {
      // Weak: the relay holds the filter, and the filter would hold the connection.
      filter->set_hang_up([line = link_, connection = std::weak_ptr<RemoteConnection>(connection_),
                           io = &seat_.thread().io_context(),
                           faults = std::weak_ptr<FaultFilter>(filter)](std::chrono::milliseconds down) {
        // The task owns the PtyLine through a shared pointer, so the line is still there if the
        // pair is destroyed before the task runs. The connection and the filter are looked up
        // again only when they are needed.
        asio::post(*io, [line, connection, down, faults] {
          line->hang_up(
              down,
              [connection](UniqueFd fresh) {
                // A hang-up replaces the master, and the connection has to take the fresh one to
                // go on relaying. False tells the line that nobody took it, either because the
                // connection is gone or because it declined.
                auto live = connection.lock();
                return live && live->replace_master_here(std::move(fresh));
              },
              [faults] {
                // The plan may have been replaced while the line was down, and then its old filter
                // no longer exists to be told.
                if (auto filter = faults.lock()) filter->line_back();
              });
        });
      });
    }
    connection_->set_faults(on, std::move(filter));
  });
  return true;
}

std::optional<FaultRefusal> RemotePair::fault_refusal(TrafficDirection dir, const FaultPlan& plan) const {
  // Toward the link every plan is accepted. Toward the server the hang-up is checked first, so a
  // plan with both a hang-up and receive errors is refused with the hang-up's reason.
  if (dir == TrafficDirection::b_to_a) return std::nullopt;
  if (auto refused = refuse_hangup(plan, "the server's line is hung up by the server or the network; "
                                         "a remote pair's hang-up is for its link (b_to_a)"))
    return refused;
  return refuse_receive_errors(plan, "the server's port receives through its own UART, where no error can be made; "
                                   "a remote pair's parity and framing errors are for its link (b_to_a)");
}

std::optional<Json> RemotePair::faults() const { return faults_.to_json(std::string(remote_id_prefix) + name_); }

PairDefinition RemotePair::definition() const { return PairDefinition{ProviderKind::rfc2217, name_, address_, false, std::nullopt}; }

Result<TapRecord, VspError> RemotePair::share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) {
  // Only an explicit side B is refused; a request that names no side gets side A.
  if (side == LineSide::b)
    return Failure{VspError{VspError::Kind::Command,
                            "side B of " + name_ + " is its server; a remote pair shares its link (side A)"}};
  return taps_.share({LineSide::a, link_->link(), TrafficDirection::b_to_a, TrafficDirection::a_to_b, std::nullopt},
                     read_only, tap);
}

Result<LinesClaim, VspError> RemotePair::claim_lines(LineSide side, std::string_view link, pid_t holder) {
  if (side == LineSide::b) return Pair::claim_lines(side, link, holder);  // the server's port: nothing shares its lines
  return taps_.claim_lines(side, lossy_utf8(link_->link().filename().native()), link, holder);
}

RemoteState RemotePair::state() const {
  // One snapshot serves all the fields below, so the connected flag, the detail and the retry time
  // belong to the same moment.
  auto now = connection_->published();
  RemoteState state;
  state.id = std::string(remote_id_prefix) + name_;
  state.address = address_;
  state.connected = now.connected;
  state.detail = now.detail;
  if (now.retry_at) {
    // Rounded up, so a wait that isn't over never shows as 0: 0.2 ms left gives 1. A retry time
    // already past gives a negative count, which is raised to 0 before the cast to unsigned would
    // turn it into a huge number.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*now.retry_at - connection_->now());
    state.retry_in_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0));
  }
  state.discarded_bytes = now.discarded_bytes;
  state.modem = now.modem;
  return state;
}

SerialState RemotePair::serial_state() const {
  std::optional<LineSettings> local;
  // If the terminal's settings can't be read, local stays empty and the server's side is still
  // reported.
  if (auto settings = read_pty_line_settings(link_->slave())) {
    // The terminal keeps no data bits or parity; a supervised program's (or a
    // served client's) frame is kept beside it, and is what goes to the server.
    if (auto frame = lines_->frame(LineSide::a)) apply_frame(*settings, *frame);
    local = *settings;
  }
  auto now = connection_->published();
  return make_remote_serial_state(std::string(remote_id_prefix) + name_, std::move(local), now.asked, now.confirmed);
}

Result<std::unique_ptr<RemotePair>, VspError> create_remote_pair(BridgePool& bridges, std::string name,
                                                                 LinkClaim link, std::string address,
                                                                 std::shared_ptr<ChangeListener> listener,
                                                                 bool wait_for_connection, const RemoteTimes& times,
                                                                 std::shared_ptr<ChangeListener> lines_changed) {
  // The address is parsed before anything is opened, so a bad one fails without touching the
  // system. The link follows the terminal because it needs the slave's path.
  auto parsed = parse_remote_address(address);
  if (!parsed) return Failure{parse_error(parsed.error())};
  auto pty = open_pty_endpoint();
  if (!pty) return Failure{pty.error()};
  if (auto made = link.make_link(pty->slave_path); !made) return Failure{made.error()};

  auto to_server = std::make_shared<ByteCounter>(0);
  auto from_server = std::make_shared<ByteCounter>(0);
  auto monitor = std::make_shared<TrafficMonitor>();
  auto lines = std::make_shared<PairLines>();
  // Told at once, and into the monitor among the bytes, as a PTY pair's are.
  lines->set_observer(line_observer(monitor, std::move(lines_changed)));
  BridgeSeat seat(bridges.least_loaded());
  // Only the master moves into the connection. The slave stays in pty until the pair takes it, so
  // the terminal has an open slave during the first attempt and the master sees no hang-up. The
  // counters, monitor and lines are passed as copies of their pointers because the pair needs them
  // afterwards.
  auto connection = RemoteConnection::start(seat.thread().io_context(), std::move(pty->master),
                                            std::move(*parsed), to_server, from_server, std::move(listener), monitor, times,
                                            wait_for_connection ? RemoteConnection::FirstTry::decides
                                                                : RemoteConnection::FirstTry::keeps_trying,
                                            lines);
  // The earlier failures just return and leave the undoing to the locals that own things. The
  // connection is shared, so dropping this pointer need not end it, and it is stopped explicitly.
  if (auto first = connection->first_outcome(); !first) {
    connection->stop();
    return Failure{VspError{VspError::Kind::Io, "无法连接 " + address + ": " + first.error()}};
  }
  return std::make_unique<RemotePair>(std::move(name), std::move(address), std::move(link), std::move(seat),
                                      std::move(connection),
                                      std::move(to_server), std::move(from_server), std::move(monitor),
                                      std::move(pty->slave), std::move(lines));
}

}  // namespace movri
