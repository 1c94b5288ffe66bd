#pragma once
// The far side of a remote pair: the local pseudo-terminal's master joined to
// a TCP connection to the server, on one bridge thread's io_context. Every
// member below the public part is touched by that thread alone; other threads
// see only the published state (under its lock) and the counters.
//
// Bytes the local program writes are read at once whatever the connection
// does: while connected they go to the server (escaped for telnet), while
// not they are thrown away and counted, so nothing arrives late. A lost
// connection is tried again after 1 s, then after twice the last pause, up
// to 30 s; the pause starts over at 1 s only after a connection has stayed
// up for 10 s, so a server that accepts and closes at once is not hammered.
//
// A connection counts as made only once it has settled: the server kept it
// for half a second. What the server sends before that is held, and thrown
// away if it closes meanwhile (ser2net with its port busy says "Port already
// in use" and goes: that is not data for the program).
//
// With telnet (rfc2217://) the local program's line settings reach the
// server: they are read before each chunk that goes out, so a change is sent
// ahead of the data that follows it, and once a second for a change with no
// data after it. Nothing is sent until the program has changed the settings
// the link was created with (so merely connecting leaves the remote port as
// it is); from then on every new connection sends them all first.
//
// With telnet and the pair's lines given, the lines go both ways: DTR and
// RTS of side A (the link's program) as SET-CONTROL, looked at whenever the
// lines change, with the settings, and once a second; nothing until they
// first differ from a line's start (both off), so merely connecting leaves
// the remote port's lines as they were. A break sent from A (B's break
// count grew while connected) goes as break on and off at once. The data
// size and parity of the frame a supervised program set at A join the
// settings. The server's NOTIFY-MODEMSTATE sets B's outputs (see
// remote_lines.h), which A reads; they drop while the connection is down.
//
// The master is in packet mode, so a flush the program makes (tcflush)
// reaches the connection as a status byte; over telnet it is passed on as
// PURGE-DATA, so the server drops the same data. Packet mode without EXTPROC
// leaves the line discipline alone: canonical and raw programs read, and are
// echoed, as before.
//
// Memory stays bounded whatever the server does: while 64 KiB wait to be
// sent to it (answers to a flood of telnet requests), or 64 KiB from it wait
// for the program, the server is not read; a server that takes nothing for
// 5 s meanwhile is dropped.
//
// Those figures (the 5 s a try may take, the pauses, the half second of
// settling, the look once a second, the 5 s of stall) are RemoteTimes' defaults.
//
// Both directions run on the relay's one copy loop (RelayDirection, as a
// PTY pair's do), which counts, monitors, paces and delivers data only, and
// carries what send() queues the same way. From the server: the source is
// the telnet layer over the socket (read_from_server); the loop waits on the
// socket while there is one, and on a descriptor that is never ready
// between connections. To the server: the source is the master in packet
// mode, the destination the layer that escapes each chunk and hands it to
// the socket behind the telnet commands queued before it
// (write_to_server); a chunk counts as delivered once the socket took it.
//
// The decisions live apart from the I/O: when each timer is due and what is
// done when one fires (the try's deadline, its settling, the pause before the
// next, the stall, the look at the settings) is ConnectionDeadlines', with
// ReconnectPolicy's pauses; what of the link's terminal the session is told
// is link_settings.h's; what telnet carries for the serial port
// (settings, lines, breaks, flushes, the server's modem state) is
// Rfc2217Session's, what waits for the server is ServerOutbox's, what the
// server sent before the connection settled and whether it may be read is
// ServerIntake's; they are told the moments and bytes. The lookup and the
// connect of a try are ServerDialer's. This class owns the socket, the master
// and the timers, arms the timers as ConnectionDeadlines says, and wires them
// to those parts.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/bridge/copy_task.h"
#include "core/bridge/endpoint.h"
#include "core/bridge/send_outcome.h"
#include "core/change_listener.h"
#include "core/lines/pair_lines.h"
#include "core/monitor/traffic_monitor.h"
#include "core/pty/line_settings.h"
#include "core/remote/connection_report.h"
#include "core/remote/connection_deadlines.h"
#include "core/remote/connection_state.h"
#include "core/remote/first_outcome.h"
#include "core/remote/remote_address.h"
#include "core/remote/remote_clock.h"
#include "core/remote/remote_times.h"
#include "core/remote/rfc2217_session.h"
#include "core/remote/server_dialer.h"
#include "core/remote/server_intake.h"
#include "core/remote/server_outbox.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movri {

class ChunkFilter;
class FaultFilter;
struct ServerLeg;

class RemoteConnection : public std::enable_shared_from_this<RemoteConnection> {
 public:
  using Published = ConnectionReport::Published;

  // Whether the first attempt decides if the connection exists at all (a
  // pair the user is creating), or the connection keeps trying from the start
  // like one that was lost (a saved pair made again while its server is down).
  enum class FirstTry { decides, keeps_trying };

  // Takes the master (non-blocking) and makes the first attempt on io, which
  // only the thread running io may touch. first_outcome() tells how it went.
  static std::shared_ptr<RemoteConnection> start(asio::io_context& io, UniqueFd master, RemoteAddress address,
                                                 std::shared_ptr<ByteCounter> to_server,
                                                 std::shared_ptr<ByteCounter> from_server,
                                                 std::shared_ptr<ChangeListener> listener,
                                                 std::shared_ptr<TrafficMonitor> monitor,
                                                 const RemoteTimes& times = {},
                                                 FirstTry first_try = FirstTry::decides,
                                                 std::shared_ptr<PairLines> lines = nullptr);

  RemoteConnection(asio::io_context& io, UniqueFd master, RemoteAddress address,
                   std::shared_ptr<ByteCounter> to_server, std::shared_ptr<ByteCounter> from_server,
                   std::shared_ptr<ChangeListener> listener, std::shared_ptr<TrafficMonitor> monitor,
                   const RemoteTimes& times = {}, std::shared_ptr<PairLines> lines = nullptr);

  // Waits for the first attempt (at most the attempt limit, 5 s): nothing, or
  // what went wrong in the user's terms. After a failure the connection
  // makes no other attempt; stop it. With FirstTry::keeps_trying it answers
  // nothing at once.
  Status<std::string> first_outcome();

  // Returns at once; the thread closes the connection and the master.
  void stop();
  // A connection waiting for its next try makes it now, and the pauses start
  // over at 1 s; otherwise nothing changes. Returns once the thread has done it.
  void retry_now();

  // To the program as if the server had sent them, after what the server
  // sent before; to the server as if the program had written them, and
  // thrown away (counted as discarded) while not connected. Each returns once
  // the thread has taken the bytes, or refused them because more than
  // most_waiting_sent_bytes already wait for that side.
  SendOutcome send_to_local(std::string bytes);
  SendOutcome send_to_server(std::string bytes);

  Published published() const { return report_.published(); }
  // Puts seeded faults on a direction of the relay (a_to_b toward the
  // server), or takes them off (null); returns at once.
  void set_faults(TrafficDirection dir, std::shared_ptr<FaultFilter> faults);
  // Puts a filter that hands each chunk the link receives to its taps on the
  // direction from the server (b_to_a), or takes it off (null); returns at once.
  void set_tap_filter(TrafficDirection toward, std::shared_ptr<ChunkFilter> filter);
  // On the connection's thread: bytes a tap's program wrote, sent as
  // send_to_server's (a_to_b) or send_to_local's are, thrown away and counted
  // while not connected.
  SendOutcome send_here(TrafficDirection dir, std::string bytes);
  // On the connection's thread: the link's master is closed, which hangs its
  // terminal up, and master takes its place in the relay, in packet mode
  // like it, whatever the connection is doing. False, and master closed,
  // when the connection has stopped or the reactor refused it (the old stays).
  bool replace_master_here(UniqueFd master);
  // The time on the clock the connection's pauses are measured by (retry_at's).
  std::chrono::steady_clock::time_point now() const { return clock_->now(); }

 private:
  void begin();
  void attempt();
  void accepted();
  void settle();
  // The attempt timer of try generation fired: what is due (ConnectionDeadlines) is done.
  void attempt_timer_fired(unsigned generation);
  void connected();
  // The try or the connection under way failed.
  void fail_connection(std::string why);
  void connection_failed(const asio::error_code& error);
  void lose(std::string why);
  // The layer above the socket on the relay's direction toward the server:
  // the chunk staged for the socket (escaped for telnet, behind what else
  // waits for it); EAGAIN until the socket has taken all of it, ENOTCONN
  // (dropped, counted as discarded) while there is no connection.
  IoOutcome write_to_server(std::span<const char> chunk);
  // The socket took more of what waits for it (the relay's chunk with it, or not).
  void after_write(bool chunk_crossed);
  // A packet-mode status byte other than data: a flush becomes PURGE-DATA.
  void local_status(std::uint8_t status);
  // The layer below the server's side of the relay toward the link: one
  // read of the socket, its telnet decoded, the data (of a settled
  // connection) to into. EAGAIN while there is none; EIO while the server
  // is not to be read (see ServerIntake), so it is looked at again after a pause.
  IoOutcome read_from_server(std::span<char> into);
  // The connected socket becomes the relay's source; and back.
  Status<std::string> attach_server();
  void detach_server();
  void drop_leg();
  void watch_stall();
  void stop_watching_stall();
  void flush();
  std::size_t unsent() const { return outbox_.unsent(); }
  void check_settings();
  void check_lines();
  void apply_server_modem(std::optional<std::uint8_t> modem);
  void watch_settings(std::chrono::steady_clock::time_point at);
  void publish_modem(std::optional<std::uint8_t> lines);
  void publish_settings();
  void publish(bool connected, std::optional<std::string> detail,
               std::optional<std::chrono::steady_clock::time_point> retry_at);
  void close_socket();
  bool live(unsigned generation) const;
  bool telnet() const { return address_.protocol == RemoteProtocol::rfc2217; }

  asio::io_context& io_;
  UniqueFd master_fd_;  // until the thread has registered it
  asio::posix::stream_descriptor master_;
  asio::ip::tcp::socket socket_;
  ServerDialer dialer_;
  std::shared_ptr<RemoteClock> clock_;
  std::unique_ptr<RemoteTimer> attempt_timer_;   // the deadline of a try, its settling, or the pause before the next
  std::unique_ptr<RemoteTimer> stall_timer_;     // how long the server may take nothing
  std::unique_ptr<RemoteTimer> settings_timer_;  // the slow look at the settings
  RemoteAddress address_;
  std::shared_ptr<ByteCounter> to_server_;
  std::shared_ptr<ByteCounter> from_server_;
  std::shared_ptr<ChangeListener> listener_;
  // Sees what crosses, once it has crossed (the relay's directions record
  // it): the program's data once the socket took it (a_to_b), the server's
  // once the master took it (b_to_a).
  std::shared_ptr<TrafficMonitor> monitor_;

  using State = ConnectionState;

  State state_ = State::looking_up;
  // The try's number (completions of an earlier one are ignored) and when each timer is due.
  ConnectionDeadlines deadlines_;
  FirstOutcome first_;  // how the creation went
  FirstTry first_try_ = FirstTry::decides;

  Rfc2217Session session_;  // what telnet carries besides the data; unused without telnet

  std::shared_ptr<PairLines> lines_;  // none: the lines are not carried
  std::optional<std::uint8_t> modem_applied_;  // the server's report last given to B

  std::array<char, CopyTask::chunk_capacity> server_chunk_{};  // as read, before its telnet is decoded
  std::string decoded_;  // the data in server_chunk_
  ServerIntake intake_;  // what the server sent before its connection settled
  // The relay's directions between the server and the link; freed by itself
  // once stopped (see RelayLife).
  ServerLeg* leg_ = nullptr;
  ServerOutbox outbox_;  // for the server

  ConnectionReport report_;
};

}  // namespace movri
