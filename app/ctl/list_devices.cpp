// devices: the machine's serial ports as the service finds them (none of them
// opened), one row each, or the service's answer as JSON.

#include "app/ctl/ctl_commands.h"
#include "app/ctl/text_table.h"

#include <cstdio>
#include <string>
#include <vector>

namespace movri::ctl {
namespace {

// A cell from what sysfs says: a USB string is the device's own and may hold
// anything, so a control character shows as '?' rather than reach the terminal.
std::string cell(const Json& value) {
  if (value.is_number()) return value.dump();
  if (!value.is_string() || value.get<std::string>().empty()) return "-";
  std::string text = value.get<std::string>();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

std::string usb_ids(const Json& device) {
  if (!device["vendor_id"].is_string()) return "-";
  return cell(device["vendor_id"]) + ":" + cell(device["product_id"]);
}

// The manufacturer and the product, as one names the thing on the desk.
std::string description(const Json& device) {
  std::string text;
  for (const char* member : {"manufacturer", "product"}) {
    if (!device[member].is_string()) continue;
    if (!text.empty()) text += " ";
    text += cell(device[member]);
  }
  return text.empty() ? "-" : text;
}

std::string by_id_cell(const Json& device) {
  std::string text;
  for (const Json& link : device["by_id"]) text += (text.empty() ? "" : ", ") + cell(link);
  return text.empty() ? "-" : text;
}

}  // namespace

int list_devices(ServiceClient& service, const CtlRequest& request) {
  auto devices = service.call("vsp_devices");
  if (!devices) return report_failure(devices.error());
  constexpr const char* none = "No serial ports were found on this machine.";
  if (request.json) {
    std::printf("%s\n", devices->dump(2).c_str());
    if (devices->empty()) std::fprintf(stderr, "movri-vsp-ctl: %s\n", none);
    return exit_ok;
  }
  if (devices->empty()) {
    std::printf("%s\n", none);
    return exit_ok;
  }
  std::vector<std::vector<std::string>> rows{{"DEVICE", "DRIVER", "USB", "IF", "PRODUCT", "SERIAL", "BY-ID"}};
  for (const Json& device : *devices) {
    rows.push_back({cell(device["path"]), cell(device["driver"]), usb_ids(device), cell(device["interface"]),
                    description(device), cell(device["serial_number"]), by_id_cell(device)});
  }
  print_table(rows);
  return exit_ok;
}

}  // namespace movri::ctl
