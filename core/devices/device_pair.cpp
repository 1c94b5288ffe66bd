#include "core/devices/device_pair.h"

#include "base/text.h"
#include "core/devices/device_settings.h"
#include "core/monitor/line_observer.h"
#include "core/monitor/traffic_monitor.h"
#include "core/pty/open_files_error.h"
#include "core/pty/pty_endpoint.h"

#include <asio/post.hpp>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <utility>

namespace movri {

namespace {

// The bridge owns and closes what it is given: it gets copies, so that the
// pair's own descriptors outlive each bridge.
Result<UniqueFd, VspError> copy_of(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return Failure{descriptor_error(errno)};
  return copy;
}

dev_t device_number(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? status.st_rdev : 0;
}

}  // namespace

DevicePair::DevicePair(std::string name, std::string device_path, DeviceOpenOptions options, LinkClaim link,
                       UniqueFd master, UniqueFd slave, UniqueFd device, BridgeThread& thread,
                       std::shared_ptr<ChangeListener> lines_changed)
    : name_(std::move(name)),
      device_path_(std::move(device_path)),
      options_(options),
      link_(std::make_shared<PtyLine>(thread.io_context(), std::move(link), std::move(slave))),
      thread_(thread),
      master_(std::move(master)),
      monitor_(std::make_shared<TrafficMonitor>()),
      device_(std::move(device)),
      taps_(thread, std::string(device_id_prefix) + name_) {
  device_number_ = device_number(device_.get());
  status_.id = std::string(device_id_prefix) + name_;
  status_.device = device_path_;
  lines_->set_observer(line_observer(monitor_, std::move(lines_changed)));
}

DevicePair::~DevicePair() {
  looks_.reset();
  link_->close();  // a hang-up to come then leaves the pair alone
  std::lock_guard lock(mutex_);
  taps_.close_all();  // before the bridge stops: they reach it until then
  if (bridge_) thread_.stop(bridge_);
  close_device_port(device_, options_);
  link_->release();
}

Status<VspError> DevicePair::start(const DeviceTimes& times) {
  {
    std::lock_guard lock(mutex_);
    // The link starts as the device is set, so a program that reads its
    // settings before changing them sees the device's. A pseudo-terminal
    // keeps no frame: what it refuses of it does not matter.
    if (auto held = read_device_settings(device_.get())) (void)apply_device_settings(link_->slave(), *held);
    if (auto link_settings = read_pty_line_settings(link_->slave())) carried_ = *link_settings;
    read_device_inputs();
    if (auto started = start_bridge(); !started) return started;
  }
  looks_ = std::make_unique<PeriodicLook>(times.look, [this] { look(); });
  return Unit{};
}

Status<VspError> DevicePair::start_bridge() {
  auto link_end = [this] {
    std::lock_guard master_lock(link_master_mutex_);
    return copy_of(master_.get());
  }();
  if (!link_end) return Failure{link_end.error()};
  auto device_end = copy_of(device_.get());
  if (!device_end) return Failure{device_end.error()};
  auto bridge = thread_.start(std::move(*link_end), std::move(*device_end), to_device_, from_device_, monitor_);
  if (!bridge) return Failure{bridge.error()};
  bridge_ = *bridge;
  {
    std::lock_guard master_lock(link_master_mutex_);
    link_bridge_ = bridge_;
  }
  taps_.attach(bridge_);
  if (pacing_) thread_.set_pacing(bridge_, true);
  faults_.install_all([this](TrafficDirection dir, std::shared_ptr<FaultFilter> filter) {
    install_faults(dir, std::move(filter));
  });
  return Unit{};
}

// A hang-up toward the link hangs its program up, as a PTY pair's side. It
// is made after the chunk under way (pass() is in the middle of it), on the
// bridge thread, where the bridge's copy of the master is.
void DevicePair::install_faults(TrafficDirection dir, std::shared_ptr<FaultFilter> filter) {
  if (!bridge_) return;
  if (filter && dir == TrafficDirection::b_to_a) {
    // The pair outlives what it posts here: link_ closed first, the swap is
    // not called once the pair goes.
    filter->set_hang_up([this, line = link_, from = bridge_, io = &thread_.io_context(),
                         faults = std::weak_ptr<FaultFilter>(filter)](std::chrono::milliseconds down) {
      asio::post(*io, [this, line, from, down, faults] {
        line->hang_up(
            down, [this, from](UniqueFd fresh) { return swap_link_master(from, std::move(fresh)); },
            [faults] {
              if (auto filter = faults.lock()) filter->line_back();
            });
      });
    });
  }
  thread_.set_faults(bridge_, dir, std::move(filter));
}

// Only through the bridge running now: one stopped (the device gone) is
// left alone, and the line stays up. Both copies of the old master closed,
// the kernel hangs the link up.
bool DevicePair::swap_link_master(PairBridge* from, UniqueFd fresh) {
  std::lock_guard master_lock(link_master_mutex_);
  if (from != link_bridge_) return false;
  auto kept = copy_of(fresh.get());
  if (!kept) return false;
  if (!BridgeThread::replace_master_here(from, LineSide::a, std::move(fresh))) return false;
  master_ = std::move(*kept);
  return true;
}

bool DevicePair::set_faults(TrafficDirection dir, const std::optional<FaultPlan>& plan) {
  std::lock_guard lock(mutex_);
  faults_.set(dir, plan, [this](TrafficDirection on, std::shared_ptr<FaultFilter> filter) {
    install_faults(on, std::move(filter));
  });
  return true;
}

std::optional<FaultRefusal> DevicePair::fault_refusal(TrafficDirection dir, const FaultPlan& plan) const {
  if (dir == TrafficDirection::b_to_a) return std::nullopt;
  if (auto refused = refuse_hangup(plan, "the device's line is hung up by unplugging the device; "
                                         "a device pair's hang-up is for its link (b_to_a)"))
    return refused;
  return refuse_receive_errors(plan, "the device receives through its own UART, where no error can be made; "
                                   "a device pair's parity and framing errors are for its link (b_to_a)");
}

std::optional<Json> DevicePair::faults() const { return faults_.to_json(std::string(device_id_prefix) + name_); }

void DevicePair::look() {
  std::lock_guard lock(mutex_);
  if (status_.state == DeviceState::gone) return try_reopen();
  if (auto why = why_gone()) return lose_device(*why);
  carry_settings(false);
  carry_lines(false);
}

void DevicePair::carry_settings(bool always) {
  auto wanted = read_pty_line_settings(link_->slave());
  if (!wanted) return;
  // A supervised program's data bits and parity are kept with the lines:
  // the link's terminal holds 8 bits without parity whatever it was asked.
  if (auto frame = lines_->frame(LineSide::a)) apply_frame(*wanted, *frame);
  if (!always && carried_ == *wanted) return;
  auto outcome = apply_device_settings(device_.get(), *wanted);
  if (!outcome) return;  // a device that takes nothing is going: the next look tells
  carried_ = *wanted;
  status_.settings_refused = outcome->refused;
}

// A break sent from the link (tcsendbreak) holds the device's line in break
// from one look to the next; one held (TIOCSBRK) until it is let go.
void DevicePair::carry_lines(bool always) {
  ModemLines lines = lines_->modem();
  bool break_sent = lines[LineSide::b].counts.brk != breaks_seen_;
  breaks_seen_ = lines[LineSide::b].counts.brk;
  const SideLines& link = lines[LineSide::a];
  DeviceOutputs wanted{link.dtr, link.rts, link.brk || break_sent};
  if (!outputs_carried_ && wanted == DeviceOutputs{}) return read_device_inputs();
  if (always || !outputs_on_device_ || outputs_carried_ != wanted) {
    outputs_carried_ = wanted;
    outputs_on_device_ = true;
    if (auto refused = set_device_outputs(device_.get(), wanted)) status_.lines_refused = *refused;
  }
  read_device_inputs();
}

// The device's CTS stands for side B's RTS, its DSR and DCD for B's DTR
// (the null-modem wiring the link reads them through), its RI rings at A.
void DevicePair::read_device_inputs() {
  if (!device_has_lines_) return;
  auto bits = read_device_modem_bits(device_.get());
  if (!bits) {
    device_has_lines_ = false;
    if (!status_.lines_refused)
      status_.lines_refused = "the device has no modem lines: its CTS, DSR, DCD and RI read as off at the link";
    return;
  }
  if (inputs_seen_ == bits) return;
  inputs_seen_ = bits;
  int outputs = (*bits & TIOCM_CTS ? TIOCM_RTS : 0) | (*bits & (TIOCM_DSR | TIOCM_CAR) ? TIOCM_DTR : 0);
  bool ring = (*bits & TIOCM_RNG) != 0;
  lines_->change([outputs, ring](ModemLines now) {
    return with_ring(with_outputs(now, LineSide::b, outputs), LineSide::a, ring);
  });
}

// An unplugged device hangs up; a path that is gone, or leads to another
// device now, means the one the pair had is not coming back on this descriptor.
std::optional<std::string> DevicePair::why_gone() const {
  pollfd device{device_.get(), 0, 0};
  if (::poll(&device, 1, 0) > 0 && (device.revents & (POLLHUP | POLLERR | POLLNVAL)))
    return std::string("it hung up (unplugged?)");
  struct stat status {};
  if (::stat(device_path_.c_str(), &status) != 0) return "its path is gone (" + io_error(errno).value + ")";
  if (!S_ISCHR(status.st_mode) || status.st_rdev != device_number_)
    return std::string("its path leads to another device now");
  return std::nullopt;
}

// The device is closed (an unplugged USB adapter's number is free for its
// return only then). What the link's program writes meanwhile waits in the
// link, as far as the terminal's buffer goes, and reaches the device when it is back.
void DevicePair::lose_device(std::string why) {
  {
    std::lock_guard master_lock(link_master_mutex_);
    link_bridge_ = nullptr;  // before it stops: a hang-up still to come leaves it alone
  }
  taps_.detach();
  thread_.stop(bridge_);
  bridge_ = nullptr;
  close_device_port(device_, options_);
  status_.state = DeviceState::gone;
  status_.error = "serial device " + device_path_ + " is gone: " + why;
}

void DevicePair::try_reopen() {
  struct stat status {};
  if (::stat(device_path_.c_str(), &status) != 0) return;  // not back yet
  auto opened = open_device_port(device_path_, options_);
  if (!opened) {
    status_.error = opened.error().value;  // e.g. its permissions not set yet, or taken by another program
    return;
  }
  device_ = std::move(*opened);
  device_number_ = device_number(device_.get());
  carry_settings(true);  // before the first byte
  outputs_on_device_ = false;
  device_has_lines_ = true;  // another board may be at the path now: asked again
  inputs_seen_.reset();
  status_.lines_refused.reset();
  carry_lines(true);
  if (auto started = start_bridge(); !started) {
    close_device_port(device_, options_);
    status_.error = started.error().value;
    return;
  }
  status_.state = DeviceState::reopened;
  status_.error.reset();
  ++status_.reopened;
}

PairRecord DevicePair::record() const {
  PairRecord record;
  record.id = std::string(device_id_prefix) + name_;
  record.provider = ProviderKind::device;
  record.port_a = lossy_utf8(link_->link().native());
  record.port_b = device_path_;
  record.bytes_a_to_b = to_device_->load();
  record.bytes_b_to_a = from_device_->load();
  record.faults = faults_.any();
  std::lock_guard lock(mutex_);
  record.active = status_.state != DeviceState::gone;
  return record;
}

std::optional<DeviceStatus> DevicePair::device_status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

SerialState DevicePair::serial_state() const {
  std::optional<LineSettings> link;
  if (auto settings = read_pty_line_settings(link_->slave())) link = *settings;
  if (auto frame = lines_->frame(LineSide::a); link && frame) apply_frame(*link, *frame);
  std::lock_guard lock(mutex_);
  std::optional<LineSettings> device;
  if (device_) {
    if (auto settings = read_device_settings(device_.get())) device = *settings;
  }
  SerialState state = make_serial_state(std::string(device_id_prefix) + name_, link, device, pacing_);
  // The device should hold what the link asks, rate for rate; between two
  // pair sides, by contrast, one side's output rate meets the other's input.
  if (link && device) {
    LineSettings as_far_side = *device;
    std::swap(as_far_side.baud_in, as_far_side.baud_out);
    state.mismatch = line_mismatch(*link, as_far_side);
  }
  return state;
}

bool DevicePair::set_pacing(bool on) {
  std::lock_guard lock(mutex_);
  pacing_ = on;
  if (bridge_) thread_.set_pacing(bridge_, on);
  return true;
}

PairLineAccess DevicePair::line_access() {
  PairLineAccess access;
  access.id = std::string(device_id_prefix) + name_;
  access.lines = lines_;
  access.slaves = {link_->slave(), -1};
  struct stat status {};
  if (::fstat(link_->slave(), &status) == 0) access.devices[0] = status.st_rdev;
  access.deliver = [this](LineSide to, std::string bytes) {
    if (to == LineSide::a) send(TrafficDirection::b_to_a, std::move(bytes));
  };
  return access;
}

std::string DevicePair::receiver(TrafficDirection dir) const {
  return dir == TrafficDirection::a_to_b ? "the device " + device_path_ : Pair::receiver(dir);
}

std::optional<std::string> DevicePair::serving_refusal(LineSide side) const {
  if (side != LineSide::b) return std::nullopt;
  return "side b of " + std::string(device_id_prefix) + name_ + " is its device " + device_path_ +
         ", which the pair holds; serve side a, its link, to serve the device through the pair";
}

PairDefinition DevicePair::definition() const {
  PairDefinition definition{ProviderKind::device, name_, device_path_, false, std::nullopt};
  {
    std::lock_guard lock(mutex_);
    definition.pacing = pacing_;
  }
  if (monitor_->on())
    if (auto state = monitor_->state()) definition.monitor_capacity = state->capacity;
  return definition;
}

Result<TapRecord, VspError> DevicePair::share_as(std::string_view tap, std::optional<LineSide> side, bool read_only) {
  if (side == LineSide::a)
    return Failure{VspError{VspError::Kind::Command,
                            "side A of " + name_ + " is its link; a device pair shares its device (side B)"}};
  std::lock_guard lock(mutex_);
  return taps_.share({LineSide::b, link_->link(), TrafficDirection::b_to_a, TrafficDirection::a_to_b, LineSide::a},
                     read_only, tap);
}

Status<VspError> DevicePair::unshare(std::string_view tap) {
  std::lock_guard lock(mutex_);
  return taps_.unshare(tap);
}

Result<LinesClaim, VspError> DevicePair::claim_lines(LineSide side, std::string_view link, pid_t holder) {
  if (side == LineSide::b)
    return Failure{VspError{VspError::Kind::Command, "side B of " + name_ + " is its device; its DTR and RTS are set at side A"}};
  std::lock_guard lock(mutex_);
  return taps_.claim_lines(side, lossy_utf8(link_->link().filename().native()), link, holder);
}

std::vector<TapRecord> DevicePair::taps() const {
  std::lock_guard lock(mutex_);
  return taps_.records();
}

SendOutcome DevicePair::send(TrafficDirection dir, std::string bytes) {
  std::lock_guard lock(mutex_);  // held until the bridge thread answers: the bridge cannot go meanwhile
  if (!bridge_) return SendOutcome::gone;
  return thread_.send(bridge_, dir, std::move(bytes));
}

Result<std::unique_ptr<DevicePair>, VspError> create_device_pair(BridgePool& bridges, std::string name,
                                                                 LinkClaim link, std::string device_path,
                                                                 DeviceOpenOptions options, const DeviceTimes& times,
                                                                 std::shared_ptr<ChangeListener> lines_changed) {
  auto device = open_device_port(device_path, options);
  if (!device) return Failure{device.error()};
  auto pty = open_pty_endpoint();
  if (!pty) return Failure{pty.error()};
  if (auto made = link.make_link(pty->slave_path); !made) return Failure{made.error()};
  auto pair = std::make_unique<DevicePair>(std::move(name), std::move(device_path), options, std::move(link),
                                           std::move(pty->master), std::move(pty->slave), std::move(*device),
                                           bridges.least_loaded(), std::move(lines_changed));
  if (auto started = pair->start(times); !started) return Failure{started.error()};
  return pair;
}

}  // namespace movri
