#include "core/devices/device_listing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <system_error>

namespace movri {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute's text without its newline; nullopt when there is none.
std::optional<std::string> attribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

// The last part of where a link (driver, subsystem) points: its name.
std::optional<std::string> link_name(const fs::path& link) {
  std::error_code error;
  fs::path target = fs::read_symlink(link, error);
  if (error || target.filename().empty()) return std::nullopt;
  return target.filename().string();
}

bool is_within(const fs::path& path, const fs::path& top) {
  auto [at_top, at_path] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
  return at_top == top.end() && at_path != path.end();
}

// The device folders from a port's own up to (not including) the top of the
// device tree: the port, then what it hangs on (a USB interface, a USB device,
// a controller).
std::vector<fs::path> device_chain(const fs::path& device, const fs::path& top) {
  std::vector<fs::path> chain;
  for (fs::path at = device; is_within(at, top); at = at.parent_path()) chain.push_back(at);
  return chain;
}

// The driver that serves the port. Newer kernels put the serial core's own
// "serial-base" devices (a port and its controller, driven by "port" and
// "ctrl") between the tty and the hardware; the driver a user knows is the
// hardware's, above them.
std::optional<std::string> port_driver(const std::vector<fs::path>& chain) {
  for (const fs::path& at : chain) {
    if (link_name(at / "subsystem") == "serial-base") continue;
    return link_name(at / "driver");
  }
  return std::nullopt;
}

// The legacy 8250 driver makes a fixed number of ttyS ports (four, by the
// kernel's configuration) whether or not a UART answers at their addresses,
// and their sysfs entries look like any other port's. The driver probes each
// address and writes the UART it found as the port's `type`: 0 (unknown) when
// nothing answered, so no port is behind that tty, and opening it fails. Such
// a placeholder is left out; a port of that driver with a known type (a real
// COM1 on the board) is kept. Without a type to read nothing shows a port
// there, so it is left out as well. Other drivers make ports only for hardware
// they found.
bool is_placeholder(const fs::path& tty, const std::optional<std::string>& driver) {
  if (driver != "serial8250") return false;
  auto type = attribute(tty / "type");
  return !type || *type == "0";
}

std::optional<int> hex_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int number = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number, 16);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

// A port on USB hangs on an interface (bInterfaceNumber) of a USB device (idVendor).
void add_usb(SerialDevice& device, const std::vector<fs::path>& chain) {
  std::optional<fs::path> interface;
  for (const fs::path& at : chain) {
    if (!interface && fs::exists(at / "bInterfaceNumber")) interface = at;
    if (!fs::exists(at / "idVendor")) continue;
    device.vendor_id = attribute(at / "idVendor");
    device.product_id = attribute(at / "idProduct");
    device.manufacturer = attribute(at / "manufacturer");
    device.product = attribute(at / "product");
    device.serial_number = attribute(at / "serial");
    if (interface) device.interface = hex_number(attribute(*interface / "bInterfaceNumber"));
    return;
  }
}

// The device node's name under /dev, as the kernel gives it (DEVNAME), else the tty's.
std::string node_name(const fs::path& tty, const std::string& name) {
  std::ifstream uevent(tty / "uevent");
  for (std::string line; std::getline(uevent, line);) {
    if (line.starts_with("DEVNAME=") && line.size() > 8) return line.substr(8);
  }
  return name;
}

// by-id link paths by the device path they lead to.
std::map<std::string, std::vector<std::string>> by_id_links(const fs::path& dev) {
  std::map<std::string, std::vector<std::string>> links;
  fs::path folder = dev / "serial" / "by-id";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    fs::path target = fs::read_symlink(entry.path(), error);
    if (error) continue;
    fs::path leads_to = target.is_absolute() ? target : folder / target;
    links[leads_to.lexically_normal().string()].push_back(entry.path().string());
  }
  for (auto& [path, names] : links) std::sort(names.begin(), names.end());
  return links;
}

// Names by their text, but a run of digits by its value: ttyS2 before ttyS10.
bool name_before(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t a_end = i, b_end = j;
      while (a_end < a.size() && digit(a[a_end])) ++a_end;
      while (b_end < b.size() && digit(b[b_end])) ++b_end;
      std::string_view a_run(a.data() + i, a_end - i), b_run(b.data() + j, b_end - j);
      a_run.remove_prefix(std::min(a_run.find_first_not_of('0'), a_run.size()));
      b_run.remove_prefix(std::min(b_run.find_first_not_of('0'), b_run.size()));
      if (a_run.size() != b_run.size()) return a_run.size() < b_run.size();
      if (a_run != b_run) return a_run < b_run;
      i = a_end;
      j = b_end;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Result<std::vector<SerialDevice>, VspError> list_serial_devices(const DeviceRoots& roots) {
  std::vector<SerialDevice> devices;
  fs::path ttys = roots.sys / "class" / "tty";
  std::error_code error;
  if (!fs::exists(ttys, error)) return devices;
  fs::directory_iterator entries(ttys, error);
  if (error) {
    return Failure{VspError{VspError::Kind::Io, "the serial ports' folder " + ttys.string() + " cannot be read: " +
                                                    io_error(error).value}};
  }
  fs::path top = fs::canonical(roots.sys / "devices", error);
  if (error) top = (roots.sys / "devices").lexically_normal();
  auto links = by_id_links(roots.dev);
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    fs::path tty = entry.path();
    // A virtual terminal, the console and the pseudo-terminals' master have no
    // device behind them: only a tty with a device link is a port.
    if (!fs::is_symlink(tty / "device", error)) continue;
    fs::path device_folder = fs::canonical(tty / "device", error);
    if (error) continue;
    std::vector<fs::path> chain = device_chain(device_folder, top);
    SerialDevice device;
    device.name = name;
    device.driver = port_driver(chain);
    if (is_placeholder(tty, device.driver)) continue;
    device.path = (roots.dev / node_name(tty, name)).lexically_normal().string();
    if (auto found = links.find(device.path); found != links.end()) device.by_id = found->second;
    add_usb(device, chain);
    devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return name_before(a.name, b.name); });
  return devices;
}

Json to_json(const SerialDevice& device) {
  Json json = Json::object();
  json["name"] = device.name;
  json["path"] = device.path;
  json["by_id"] = device.by_id;
  json["driver"] = or_null(device.driver);
  json["vendor_id"] = or_null(device.vendor_id);
  json["product_id"] = or_null(device.product_id);
  json["manufacturer"] = or_null(device.manufacturer);
  json["product"] = or_null(device.product);
  json["serial_number"] = or_null(device.serial_number);
  json["interface"] = or_null(device.interface);
  return json;
}

}  // namespace movri
