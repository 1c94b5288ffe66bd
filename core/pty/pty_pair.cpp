#include "core/pty/pty_pair.h"

#include "base/text.h"
#include "core/monitor/line_observer.h"
#include "core/monitor/traffic_monitor.h"
#include "core/pty/pty_endpoint.h"

#include <asio/post.hpp>

#include <sys/stat.h>

namespace movri {

PtyPair::PtyPair(std::string name, LinkClaim link_a, LinkClaim link_b,
                 BridgeThread& thread, PairBridge* bridge, std::shared_ptr<ByteCounter> bytes_a_to_b,
                 std::shared_ptr<ByteCounter> bytes_b_to_a, std::shared_ptr<TrafficMonitor> monitor,
                 UniqueFd slave_a, UniqueFd slave_b, std::shared_ptr<ChangeListener> lines_changed)
    : name_(std::move(name)),
      thread_(thread),
      bridge_(bridge),
      bytes_a_to_b_(std::move(bytes_a_to_b)),
      bytes_b_to_a_(std::move(bytes_b_to_a)),
      monitor_(std::move(monitor)),
      sides_(std::make_shared<PtySides>(thread.io_context(), std::move(link_a), std::move(link_b),
                                        std::move(slave_a), std::move(slave_b))),
      taps_(thread, std::string(pty_id_prefix) + name_) {
  taps_.attach(bridge_);
  // Each direction follows its sender's frame; the masks live with the lines.
  using Mask = std::shared_ptr<const std::atomic<std::uint8_t>>;
  thread_.set_data_masks(bridge_, Mask(lines_, &lines_->data_mask_of(LineSide::a)),
                         Mask(lines_, &lines_->data_mask_of(LineSide::b)));
  // Line changes are told at once (vsp:lines, not only on the statistics
  // tick) and go into the monitor where they happen among the bytes.
  lines_->set_observer(line_observer(monitor_, std::move(lines_changed)));
}

PtyPair::~PtyPair() {
  taps_.close_all();  // before the bridge stops: they reach it until then
  // Before the bridge stops: a hang-up still to come then finds the sides
  // closed and leaves the bridge alone.
  sides_->close();
  thread_.stop(bridge_);
  sides_->release();
}

PairRecord PtyPair::record() const {
  PairRecord record;
  record.id = std::string(pty_id_prefix) + name_;
  record.provider = ProviderKind::pty;
  record.port_a = lossy_utf8(sides_->link(LineSide::a).native());
  record.port_b = lossy_utf8(sides_->link(LineSide::b).native());
  record.active = true;  // also after a task ended on an error: the other direction may still work
  record.bytes_a_to_b = bytes_a_to_b_->load();
  record.bytes_b_to_a = bytes_b_to_a_->load();
  record.faults = faults_.any();
  return record;
}

// A direction's hang-up hangs up the side it carries bytes to. It is made
// after the chunk under way (pass() is in the middle of it), on the bridge
// thread, where the masters are.
void PtyPair::install_faults(TrafficDirection dir, std::shared_ptr<FaultFilter> filter) {
  if (filter) {
    LineSide to = dir == TrafficDirection::a_to_b ? LineSide::b : LineSide::a;
    filter->set_hang_up([sides = sides_, bridge = bridge_, io = &thread_.io_context(), to,
                         faults = std::weak_ptr<FaultFilter>(filter)](std::chrono::milliseconds down) {
      asio::post(*io, [sides, bridge, to, down, faults] {
        sides->hang_up(to, down, bridge, [faults] {
          if (auto filter = faults.lock()) filter->line_back();
        });
      });
    });
  }
  thread_.set_faults(bridge_, dir, std::move(filter));
}

bool PtyPair::set_faults(TrafficDirection dir, const std::optional<FaultPlan>& plan) {
  faults_.set(dir, plan, [this](TrafficDirection on, std::shared_ptr<FaultFilter> filter) {
    install_faults(on, std::move(filter));
  });
  return true;
}

std::optional<Json> PtyPair::faults() const { return faults_.to_json(std::string(pty_id_prefix) + name_); }

// Read when asked (the statistics tick asks once a second): a cheap ioctl per
// side. Being told of each change instead, through packet mode on the master
// with EXTPROC on the slave, was tried on real pseudo-terminals and refused:
// with EXTPROC the line discipline leaves line editing to the other end, so a
// program reading in canonical mode got "ab\x7fc\n" where it expects "ac\n",
// and its input was no longer echoed (raw readers were unaffected).
SerialState PtyPair::serial_state() const {
  // The terminal keeps no data bits or parity; a supervised program's frame is kept beside it.
  auto side = [this](LineSide which) -> std::optional<LineSettings> {
    auto settings = read_pty_line_settings(sides_->slave(which));
    if (!settings) return std::nullopt;
    if (auto frame = lines_->frame(which)) apply_frame(*settings, *frame);
    return *settings;
  };
  return make_serial_state(std::string(pty_id_prefix) + name_, side(LineSide::a), side(LineSide::b),
                           pacing_);
}

bool PtyPair::set_pacing(bool on) {
  pacing_ = on;
  thread_.set_pacing(bridge_, on);
  return true;
}

PairDefinition PtyPair::definition() const {
  PairDefinition definition{ProviderKind::pty, name_, std::nullopt, pacing_, std::nullopt};
  if (monitor_->on())
    if (auto state = monitor_->state()) definition.monitor_capacity = state->capacity;
  return definition;
}

Result<TapRecord, VspError> PtyPair::share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) {
  if (side.value_or(LineSide::a) == LineSide::a)
    return taps_.share({LineSide::a, sides_->link(LineSide::a), TrafficDirection::b_to_a, TrafficDirection::a_to_b,
                        std::nullopt},
                       read_only, tap);
  return taps_.share({LineSide::b, sides_->link(LineSide::b), TrafficDirection::a_to_b, TrafficDirection::b_to_a,
                      std::nullopt},
                     read_only, tap);
}

Result<LinesClaim, VspError> PtyPair::claim_lines(LineSide side, std::string_view link, pid_t holder) {
  return taps_.claim_lines(side, lossy_utf8(sides_->link(side).filename().native()), link, holder);
}

SendOutcome PtyPair::send(TrafficDirection dir, std::string bytes) { return thread_.send(bridge_, dir, std::move(bytes)); }

PairLineAccess PtyPair::line_access() {
  PairLineAccess access;
  access.id = std::string(pty_id_prefix) + name_;
  access.lines = lines_;
  access.slaves = {sides_->slave(LineSide::a), sides_->slave(LineSide::b)};
  for (std::size_t i = 0; i < 2; ++i) {
    struct stat status {};
    if (::fstat(access.slaves[i], &status) == 0) access.devices[i] = status.st_rdev;
  }
  access.deliver = [this](LineSide to, std::string bytes) {
    send(to == LineSide::b ? TrafficDirection::a_to_b : TrafficDirection::b_to_a, std::move(bytes));
  };
  return access;
}

Result<std::unique_ptr<PtyPair>, VspError> create_pty_pair(BridgePool& bridges, std::string name, LinkClaim link_a,
                                                           LinkClaim link_b,
                                                           std::shared_ptr<ChangeListener> lines_changed) {
  auto pty_a = open_pty_endpoint();
  if (!pty_a) return Failure{pty_a.error()};
  auto pty_b = open_pty_endpoint();
  if (!pty_b) return Failure{pty_b.error()};
  if (auto made = link_a.make_link(pty_a->slave_path); !made) return Failure{made.error()};
  if (auto made = link_b.make_link(pty_b->slave_path); !made) return Failure{made.error()};

  auto bytes_a_to_b = std::make_shared<ByteCounter>(0);
  auto bytes_b_to_a = std::make_shared<ByteCounter>(0);
  auto monitor = std::make_shared<TrafficMonitor>();
  BridgeThread& thread = bridges.least_loaded();
  auto bridge =
      thread.start(std::move(pty_a->master), std::move(pty_b->master), bytes_a_to_b, bytes_b_to_a, monitor);
  if (!bridge) return Failure{bridge.error()};
  return std::make_unique<PtyPair>(std::move(name), std::move(link_a), std::move(link_b), thread, *bridge,
                                   std::move(bytes_a_to_b), std::move(bytes_b_to_a), std::move(monitor),
                                   std::move(pty_a->slave), std::move(pty_b->slave), std::move(lines_changed));
}

}  // namespace movri
