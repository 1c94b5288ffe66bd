// Full serial lines under movri-vsp-ctl exec, for a pair in a real service:
// unmodified pyserial programs at both sides, each line operation answered
// in the tool and held by the service, where `lines` and `settings` see it.
#include "app/ctl/tests/ctl_session.h"
#include "app/ctl/tests/serial_line_cases.h"
#include "app/tests/service_process.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace movri::testing {
namespace {

class CtlExecTest : public CtlSessionTest<::testing::TestWithParam<std::string>> {
 protected:
  CtlExecTest() : CtlSessionTest({.pair = "demo"}) {}
  Finished exec_case(const std::string& name) {
    return ctl({"exec", "--lines", "demo", "--", "/usr/bin/python3", MOVRI_SERIAL_LINES, name,
                MOVRI_MODEM_LINES_PROBE, MOVRI_CTL});
  }
};

TEST_P(CtlExecTest, ThePairInTheServiceBehavesAsASerialLine) {
  Finished finished = exec_case(GetParam());
  EXPECT_EQ(finished.status, 0) << GetParam() << ": " << finished.err;
}

// Those of run, and what only a pair in the service can show: the user's
// changes made through the service while the program waits or reads.
std::vector<std::string> exec_cases() {
  std::vector<std::string> cases(serial_line_cases.begin(), serial_line_cases.end());
  cases.push_back("wait_for_user");  // TIOCMIWAIT wakes when the user changes a line
  cases.push_back("ri_from_user");   // B's RI follows the user's `lines --ri on`
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CtlExecTest, ::testing::ValuesIn(exec_cases()),
                         [](const auto& info) { return info.param; });

TEST_F(CtlExecTest, TheFrameAProgramSetShowsInTheServicesSettingsAndLines) {
  ASSERT_EQ(exec_case("frame_7e1").status, 0);
  Finished settings = ctl({"settings", "demo"});
  EXPECT_EQ(settings.status, 0) << settings.err;
  EXPECT_NE(settings.out.find("A: 9600 baud, 7 data bits, parity even, 1 stop bit"), std::string::npos) << settings.out;
  EXPECT_NE(settings.out.find("B: 9600 baud, 8 data bits, parity none, 1 stop bit"), std::string::npos) << settings.out;
  EXPECT_NE(settings.out.find("mismatch: data_bits, parity"), std::string::npos) << settings.out;
  Finished lines = ctl({"lines", "demo"});
  EXPECT_NE(lines.out.find("(its program drives DTR and RTS)"), std::string::npos) << lines.out;
}

// A shell's children are supervised too: what an IDE started from it would be.
TEST_F(CtlExecTest, AProgramAShellStartsGetsTheLines) {
  Finished finished = ctl({"exec", "--lines", "demo", "--", "/bin/sh", "-c",
                           std::string("/usr/bin/python3 ") + MOVRI_SERIAL_LINES + " modem_a_to_b && echo done"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out, "done\n");
}

// An exec inside a run's command: the kernel gives a process tree one
// listener, as where seccomp user notification is unavailable.
TEST_F(CtlExecTest, WithoutSeccompNotificationExecSaysSoOnceOrFailsWithLines) {
  Finished plain = ctl({"run", "outer", "--", MOVRI_CTL, "exec", "demo", "--", "sh", "-c", "exit 3"});
  EXPECT_EQ(plain.status, 3) << plain.err;
  const std::string said = "no seccomp user notification here";
  auto first = plain.err.find(said);
  EXPECT_NE(first, std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find(said, first + 1), std::string::npos) << plain.err;

  Finished required = ctl({"run", "outer", "--", MOVRI_CTL, "exec", "--lines", "demo", "--", "sh", "-c", "exit 3"});
  EXPECT_EQ(required.status, 1) << required.err;
  EXPECT_NE(required.err.find("--lines: this system offers no seccomp user notification"), std::string::npos)
      << required.err;
}

TEST_F(CtlExecTest, NeedsACommandAndKnownPairs) {
  EXPECT_EQ(ctl({"exec", "demo"}).status, 2);
  Finished unknown = ctl({"exec", "nosuch", "--", "true"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("nosuch"), std::string::npos) << unknown.err;
  EXPECT_EQ(ctl({"exec", "demo", "--", "sh", "-c", "exit 3"}).status, 3);
  ASSERT_EQ(ctl({"create", "a-b"}).status, 0);
  ASSERT_EQ(ctl({"create", "a_b"}).status, 0);
  Finished same = ctl({"exec", "a-b", "a_b", "--", "true"});
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("would both be given MOVRI_VSP_A_B_A"), std::string::npos) << same.err;
}

// Two taps on side A, each a pyserial port of one program: the first to
// change DTR or RTS owns both while its program runs; the other's change is
// refused with EBUSY, though both read the side's inputs; a read-only tap's
// change is answered and goes nowhere; once the program has ended, the other
// tap's next program may set them.
TEST_F(CtlExecTest, OneTapAtATimeOwnsTheSidesDtrAndRts) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ctl({"share", "demo"}).status, 0);
  ASSERT_EQ(ctl({"share", "demo", "--read-only"}).status, 0);
  const std::string watcher = (folders_.home.link_dir() / "demo-a-tap3").string();
  const std::string tap1 = (folders_.home.link_dir() / "demo-a-tap1").string();
  const std::string tap2 = (folders_.home.link_dir() / "demo-a-tap2").string();
  const std::filesystem::path go = folders_.home.path() / "go";
  ServiceClient service(folders_.socket);
  ASSERT_TRUE(service.ask(R"({"id":1,"cmd":"vsp_set_lines","args":{"id":"pty-demo","side":"b","dtr":true}})")
                  .contains("ok"));
  const std::string holding =
      "import errno, os, serial, sys, time\n"
      "first = serial.Serial(sys.argv[1], timeout=5)\n"   // opening sets DTR and RTS on: the first tap owns them
      "second = serial.Serial(sys.argv[2], timeout=5)\n"  // setting them as they are claims nothing
      "assert first.dsr and first.cd and second.dsr and second.cd and not second.cts\n"
      "first.rts = False\n"
      "try:\n"
      "    second.dtr = False\n"
      "    sys.exit('the second tap changed DTR')\n"
      "except OSError as error:\n"
      "    assert error.errno == errno.EBUSY, error\n"
      "watching = serial.Serial(sys.argv[4], timeout=5)\n"  // read-only: its changes go nowhere, as its writes
      "watching.rts = True\n"
      "while not os.path.exists(sys.argv[3]):\n"
      "    time.sleep(0.01)\n";
  Finished held;
  std::thread first([&] {
    held = ctl({"exec", "--lines", "demo", "--", "/usr/bin/python3", "-c", holding, tap1, tap2, go.string(), watcher});
  });
  Json taps, lines;
  EXPECT_TRUE(eventually([&] {
    taps = service.ask(R"({"id":2,"cmd":"vsp_taps"})")["ok"];
    lines = service.ask(R"({"id":3,"cmd":"vsp_lines","args":{"id":"pty-demo"}})")["ok"]["a"];
    return taps.size() == 3 && taps[1]["lines_owner"] == "demo-a-tap1" && lines["rts"] == false &&
           lines["dtr"] == true;
  }, 30s)) << taps << lines;
  EXPECT_EQ(taps[0]["lines_owner"], "demo-a-tap1");
  std::ofstream{go};
  first.join();
  ASSERT_EQ(held.status, 0) << held.err;

  const std::string taking =
      "import serial, sys\n"
      "second = serial.Serial(sys.argv[1], timeout=5)\n"
      "second.dtr = False\n";
  Finished took = ctl({"exec", "--lines", "demo", "--", "/usr/bin/python3", "-c", taking, tap2});
  ASSERT_EQ(took.status, 0) << took.err;
  lines = service.ask(R"({"id":4,"cmd":"vsp_lines","args":{"id":"pty-demo"}})")["ok"]["a"];
  EXPECT_EQ(lines["dtr"], false) << lines;
  EXPECT_TRUE(service.ask(R"({"id":5,"cmd":"vsp_taps"})")["ok"][0]["lines_owner"].is_null());
}

// A hang-up of side A (a fault set through the service) gives it a fresh
// terminal; the program closes its port and opens the link again, as
// pyserial programs do, and its line calls there are answered as before:
// DTR and RTS reach B, B's reach it, TIOCMIWAIT wakes, its frame reaches the
// service.
TEST_F(CtlExecTest, AProgramThatOpensItsLinkAgainAfterAHangUpKeepsItsLines) {
  const std::string program = R"(
import fcntl, os, select, struct, subprocess, sys, threading, serial
ctl, link = sys.argv[1], os.environ["MOVRI_VSP_DEMO_A"]
a = serial.Serial(link, timeout=5)
b = serial.Serial(os.environ["MOVRI_VSP_DEMO_B"], timeout=5)
before = os.readlink(link)
subprocess.run([ctl, "fault", "demo", "b_to_a", "--hangup", "1", "--hangup-ms", "100"], check=True, stdout=subprocess.DEVNULL)
b.write(b"x")
poller = select.poll()
poller.register(a.fd, select.POLLIN)
assert any(events & select.POLLHUP for _, events in poller.poll(10000)), "no hang-up"
subprocess.run([ctl, "fault", "demo", "off"], check=True, stdout=subprocess.DEVNULL)
while os.readlink(link) == before:
    select.select([], [], [], 0.01)
a.close()
a = serial.Serial(link, timeout=5)
for dtr, rts in [(True, False), (False, True), (True, True)]:
    a.dtr, a.rts = dtr, rts
    assert (b.dsr, b.cd, b.cts) == (dtr, dtr, rts), ("at B", dtr, rts, b.dsr, b.cd, b.cts)
    b.dtr, b.rts = dtr, rts
    assert (a.dsr, a.cd, a.cts) == (dtr, dtr, rts), ("at A", dtr, rts, a.dsr, a.cd, a.cts)
woken = []
waiter = threading.Thread(target=lambda: woken.append(fcntl.ioctl(a.fd, 0x545C, 0x020)))  # TIOCMIWAIT on CTS
waiter.start()
ioctl_number = {"x86_64": "16", "aarch64": "29"}[os.uname().machine]
while open(f"/proc/self/task/{waiter.native_id}/syscall").read().split()[0] != ioctl_number:
    select.select([], [], [], 0.001)
b.rts = False
waiter.join(10)
assert woken == [0], "TIOCMIWAIT did not wake"
a.bytesize, a.parity = 7, "E"
b.write(b"ok")
assert a.read(2) == b"ok"
)";
  Finished ran = ctl({"exec", "--lines", "demo", "--", "/usr/bin/python3", "-c", program, MOVRI_CTL});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Finished settings = ctl({"settings", "demo"});
  EXPECT_NE(settings.out.find("A: 9600 baud, 7 data bits, parity even, 1 stop bit"), std::string::npos) << settings.out;
}

// A remote pair's one link is side A; what its supervised program does with
// the lines goes through the service to the server, as RFC 2217 says it.
TEST_F(CtlExecTest, AProgramOnARemotePairsLinkDrivesTheServersLines) {
  DevicePty device;
  std::filesystem::create_directory(folders_.home.path() / "ser2net");
  SerialServer server(ServerKind::ser2net_rfc2217, folders_.home.path() / "ser2net", device.path);
  ASSERT_EQ(ctl({"create", "far", "--remote", server.address()}).status, 0);
  const std::string program =
      "import os, serial\n"
      "assert 'MOVRI_VSP_FAR_B' not in os.environ\n"
      "port = serial.Serial(os.environ['MOVRI_VSP_FAR_A'], timeout=5)\n"
      "port.bytesize, port.parity = 7, 'E'\n"
      "port.dtr, port.rts = True, False\n"
      "port.send_break(0.01)\n"
      "assert (port.bytesize, port.parity, port.dtr, port.rts) == (7, 'E', True, False)\n";
  Finished ran = ctl({"exec", "--lines", "far", "--", "/usr/bin/python3", "-c", program});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Finished lines = ctl({"lines", "far"});
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_TRUE(lines.out.starts_with("A: DTR on, RTS off, break off;")) << lines.out;
  Finished shown;
  EXPECT_TRUE(eventually([&] {
    shown = ctl({"settings", "far"});
    auto confirmed = shown.out.find("server confirmed: ");
    return confirmed != std::string::npos && shown.out.find("7 data bits, parity even", confirmed) != std::string::npos;
  })) << shown.out;
}

// A device pair's link is side A; its device is a pseudo-terminal here,
// which keeps rates but refuses a 7E1 frame and every modem ioctl: what the
// program set is asked of it, and what it refused shows in its status.
TEST_F(CtlExecTest, AProgramOnADevicePairsLinkReachesTheDevice) {
  DevicePty device;
  ASSERT_EQ(ctl({"create", "board", "--device", device.path}).status, 0);
  const std::string program =
      "import os, serial\n"
      "assert 'MOVRI_VSP_BOARD_B' not in os.environ\n"
      "port = serial.Serial(os.environ['MOVRI_VSP_BOARD_A'], 19200, timeout=5)\n"
      "port.bytesize, port.parity = 7, 'E'\n"
      "port.dtr, port.rts = True, True\n"
      "port.send_break(0.01)\n"
      "assert (port.bytesize, port.parity, port.dtr, port.rts) == (7, 'E', True, True)\n";
  Finished ran = ctl({"exec", "--lines", "board", "--", "/usr/bin/python3", "-c", program});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Finished shown;
  EXPECT_TRUE(eventually([&] {
    shown = ctl({"settings", "board"});
    auto device_side = shown.out.find("B: 19200 baud out");
    return device_side != std::string::npos && shown.out.find("8 data bits, parity none", device_side) != std::string::npos;
  })) << shown.out;
  EXPECT_TRUE(shown.out.starts_with("A: 19200 baud out")) << shown.out;
  EXPECT_NE(shown.out.find("7 data bits, parity even"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("mismatch: data_bits, parity"), std::string::npos) << shown.out;

  ServiceClient service(folders_.socket);
  Json status;
  EXPECT_TRUE(eventually([&] {
    status = service.ask(R"({"id":1,"cmd":"vsp_device_states"})")["ok"][0];
    return status["settings_refused"].is_string() && status["lines_refused"].is_string() &&
           status["lines_refused"].get<std::string>().find("TIOCMBIS") != std::string::npos;
  })) << status;
  EXPECT_TRUE(status["settings_refused"].get<std::string>().starts_with("the device refused 7 data bits, even parity"))
      << status;
}

}  // namespace
}  // namespace movri::testing
