#include "core/create_request.h"

#include "base/text.h"
#include "core/devices/device_address.h"
#include "core/remote/remote_address.h"

namespace movri {

namespace {

// A blank port name means "let the provider choose"; any other value is kept untrimmed.
std::optional<std::string> drop_blank(std::optional<std::string> port) {
  if (port && is_blank(*port)) return std::nullopt;
  return port;
}

}  // namespace

PairDefinition CreatePairRequest::definition() const {
  PairDefinition definition;
  definition.provider = provider;
  definition.name = name;
  if (!port_a) definition.address = port_b;
  definition.wait_for_connection = wait_for_connection;
  return definition;
}

Result<CreatePairRequest> to_create_pair_request(CreatePairDto dto) {
  auto provider = parse_provider_kind(dto.provider);
  if (!provider) return fail(provider.error());
  CreatePairRequest request{*provider, std::move(dto.name), drop_blank(std::move(dto.port_a)),
                            drop_blank(std::move(dto.port_b))};
  auto address = drop_blank(std::move(dto.address));
  if (request.provider == ProviderKind::device) {
    // The program opens the link; the far side is the device.
    if (request.port_a) return fail("a device pair's link is made by the program: leave port_a empty");
    if (address && request.port_b && *address != *request.port_b)
      return fail("a device pair has one device: address and port_b name different ones");
    if (address) request.port_b = std::move(address);
    if (!request.port_b) return fail("a device pair needs the path of its device in address, such as /dev/ttyUSB0");
    if (auto checked = check_device_address(*request.port_b); !checked) return fail(checked.error());
    return request;
  }
  if (address) return fail("address names a device pair's device: use port_b for the other kinds");
  if (request.provider == ProviderKind::rfc2217) {
    // The program makes the local side; the far side is the remote address.
    if (request.port_a) return fail("远程端口对的本地端由程序创建,port_a 须留空");
    if (!request.port_b) return fail("远程端口对须在 port_b 填写远程地址");
    if (auto address = parse_remote_address(*request.port_b); !address) return fail(address.error());
    return request;
  }
  if (request.port_a.has_value() != request.port_b.has_value()) return fail("两个串口号要么都填,要么都留空");
  return request;
}

}  // namespace movri
