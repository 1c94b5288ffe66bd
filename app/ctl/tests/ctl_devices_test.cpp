// movri-vsp-ctl devices against the real service, whose /sys and /dev are a
// tree of real folders and links that shows each kind of port.

#include "app/ctl/tests/bash_completion.h"
#include "app/ctl/tests/ctl_process.h"
#include "app/tests/service_process.h"
#include "core/tests/serial_tree.h"

#include <gtest/gtest.h>

namespace movri::testing {
namespace {

namespace fs = std::filesystem;

// The order of the members matters: service_ is built from folders_ and tree_, so both must be
// declared before it. Destruction runs the other way, so the service object goes before the
// folders it was given.
class CtlDevicesTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test runs against a service that is not
  // listening.
  void SetUp() override { ASSERT_TRUE(service_.listening()) << service_.log(); }

  Environment environment() const {
    return folders_.client_environment();
  }
  Finished ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), MOVRI_CTL);
    return run_program(std::move(arguments), environment());
  }
  std::string dev(const std::string& name) const { return (tree_.dev() / name).string(); }

  SerialTree tree_;
  SessionFolders folders_;
  ServiceProcess service_{folders_, {"MOVRI_VSP_TEST_DEVICE_ROOT=" + tree_.root().string()}};
};

// Only text ended by a newline counts: "a\nb" gives just "a", and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// A table's cells, cut where the header's words begin; empty when a cell
// does not begin exactly there (columns that do not line up).
std::vector<std::vector<std::string>> cells_of(const std::vector<std::string>& lines) {
  // A column starts at a non-blank with a blank or nothing before it, so "DEVICE  DRIVER" gives 0
  // and 8. This needs header names without spaces inside.
  std::vector<std::size_t> starts;
  const std::string& header = lines.at(0);
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] != ' ' && (i == 0 || header[i - 1] == ' ')) starts.push_back(i);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < starts.size(); ++c) {
      std::size_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : line.size();
      // One bad cell empties the whole result: the line ends too early, the cell starts with a
      // blank, or the cell before it runs into this column.
      if (from >= line.size() || line[from] == ' ' || (from > 0 && line[from - 1] != ' ')) return {};
      std::string cell = line.substr(from, to - from);
      // Only the padding at the end goes; blanks inside stay, as in "FTDI FT232R USB UART". The
      // check above ensures a non-blank, so the search cannot fail.
      cell.erase(cell.find_last_not_of(' ') + 1);
      row.push_back(cell);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(CtlDevicesTest, ShowsEachPortInColumnsThatLineUpAndTheServicesListAsJson) {
  tree_.fill();
  // A USB string is the device's own: an escape sequence in it must not reach the terminal.
  tree_.file("sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/product", "Uno\x1b[2J\n");
  Finished table = ctl({"devices"});
  ASSERT_EQ(table.status, 0) << table.err;
  using Row = std::vector<std::string>;
  // The header is compared as the first row. ttyS2 must come before ttyS10, which plain text order
  // would reverse, and the escape byte in the product must show as a question mark.
  EXPECT_EQ(cells_of(lines_of(table.out)),
            (std::vector<Row>{
                {"DEVICE", "DRIVER", "USB", "IF", "PRODUCT", "SERIAL", "BY-ID"},
                {dev("ttyACM0"), "cdc_acm", "2341:0043", "2", "Uno?[2J", "-", "-"},
                {dev("ttyS2"), "serial", "-", "-", "-", "-", "-"},
                {dev("ttyS10"), "serial8250", "-", "-", "-", "-", "-"},
                {dev("ttyUSB0"), "ftdi_sio", "0403:6001", "0", "FTDI FT232R USB UART", "A50285BI",
                 dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")},
            }))
      << table.out;

  Finished json = ctl({"devices", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  // The same list is asked of the service directly and compared as parsed JSON, so spacing and key
  // order in the printed text do not matter.
  ServiceClient client(folders_.socket);
  EXPECT_EQ(Json::parse(json.out), client.ask(R"({"id":1,"cmd":"vsp_devices"})")["ok"]);
}

TEST_F(CtlDevicesTest, SaysNoneWereFoundOnAMachineWithoutSerialPorts) {
  // The tree is not empty: it holds a virtual terminal, which must not be listed as a serial port.
  tree_.tty("virtual/tty", "tty0", false);
  Finished table = ctl({"devices"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out, "No serial ports were found on this machine.\n");
  Finished json = ctl({"devices", "--json"});
  EXPECT_EQ(json.status, 0);
  // With --json, stdout must still parse, so it carries an empty array and the sentence goes to
  // stderr.
  EXPECT_EQ(json.out, "[]\n");
  EXPECT_EQ(json.err, "movri-vsp-ctl: No serial ports were found on this machine.\n");
}

TEST_F(CtlDevicesTest, TakesOnlyJsonAndIsOfferedByTheHelpAndTheCompletion) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // a part of stdout
    std::string err;  // a part of stderr
  };
  const std::vector<Case> cases{
      {{"devices", "ttyUSB0"}, 2, "", "unexpected argument 'ttyUSB0'"},
      {{"devices", "--raw"}, 2, "", "unknown option '--raw'"},
      {{"--help"}, 0, "  devices [--json]  ", ""},
  };
  for (const Case& c : cases) {
    Finished run = ctl(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[0] << ": " << run.err;
    // An empty expected part is found in any text, so "" leaves that stream unchecked rather than
    // requiring it to be empty.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // The last word is the one being completed: "dev" must grow to the command's name, while the
  // empty word after "devices" asks what may follow it.
  EXPECT_EQ(completions({"movri-vsp-ctl", "dev"}, environment()).out, "devices\n");
  EXPECT_EQ(completions({"movri-vsp-ctl", "devices", ""}, environment()).out, "--json\n");
}

}  // namespace
}  // namespace movri::testing
