/*
 * Fetches the manifest for one product and channel and turns whatever comes back into one of four
 * outcomes. The names are checked before any request, because they become part of the address. The
 * body is then gathered in memory: a status other than 200 is explained through the code inside
 * it, while a 200 body is read as a manifest whose version is compared with the running one.
 */
#include "update/lib/check.h"

#include "update/build_settings.h"
#include "update/lib/json_text.h"
#include "update/lib/version.h"

#include <nlohmann/json.hpp>

namespace movri::update {

namespace {

constexpr std::size_t max_body_bytes = 10 * 1024 * 1024;

bool is_channel(std::string_view channel) { return channel == "beta" || channel == "stable"; }

// Accepts 1 to 64 lower-case letters, digits and hyphens, so a name cannot add a slash or a dot to
// the request path.
bool is_product(std::string_view product) {
  if (product.empty() || product.size() > 64) return false;
  for (char c : product)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Keeps the final head and up to 10 MiB of body; a longer body is refused,
// which the check treats like a body it could not read.
class WholeBody : public ResponseReader {
 public:
  Result<BodyChoice> on_head(const ResponseHead& head) override {
    // Kept here because http_get returns no head when the body later fails, yet the check still
    // needs the status.
    status = head.status;
    return BodyChoice::read;
  }
  Status<> on_block(std::span<const char> block) override {
    // Tested before appending, so text never outgrows the limit; exactly 10 MiB still passes.
    if (text.size() + block.size() > max_body_bytes) return fail("the answer is larger than 10 MiB");
    text.append(block.data(), block.size());
    return Unit{};
  }

  long status = 0;
  std::string text;
};

// The server's "code" member when the body is a JSON object carrying a
// non-negative integer under it.
std::optional<std::uint64_t> server_code(const std::string& body) {
  auto document = read_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  auto code = document->find("code");
  if (code == document->end()) return std::nullopt;
  if (code->is_number_unsigned()) return code->get<std::uint64_t>();
  if (code->is_number_integer() && code->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(code->get<std::int64_t>());
  return std::nullopt;
}

// A 404 carrying {"code": 1002} means no release, while a 404 with an HTML page becomes "HTTP
// 404".
CheckOutcome answer_for_status(long status, const std::string& body) {
  auto code = server_code(body);
  if (!code) return Invalid{"HTTP " + std::to_string(status)};
  if (*code == 1001) return Invalid{"清单名非法(频道或产品不符合词表)"};
  if (*code == 1002) return NoRelease{};
  return Invalid{"服务端 code=" + std::to_string(*code)};
}

}  // namespace

CheckOutcome check_for_update(const CheckRequest& request, const HttpSettings& settings) {
  if (!is_channel(request.channel)) return Invalid{"非法频道: " + request.channel};
  if (!is_product(request.product)) return Invalid{"非法产品名: " + request.product};

  std::string base = request.base.value_or(std::string(release_server_base_url));
  while (base.ends_with('/')) base.pop_back();
  HttpRequest http{base + "/upgrade/" + request.product + "-" + request.channel + ".json",
                   {{"User-Agent", "movri-update/" + request.product}}};

  WholeBody body;
  auto exchange = http_get(http, settings, body);
  // The other failure kinds come after the head, so they go on to be judged by status.
  if (!exchange && exchange.error().kind == HttpFailureKind::no_response)
    return Invalid{"网络失败: " + exchange.error().description};
  if (!exchange) body.text.clear();  // unreadable bodies count as empty

  if (body.status != 200) return answer_for_status(body.status, body.text);

  auto manifest = read_manifest(body.text);
  if (!manifest) return Invalid{"manifest 解析失败: " + manifest.error()};

  // The two unreadable cases differ: an unreadable offered version counts as nothing new, an
  // unreadable running version accepts the offer. Equal versions give Latest.
  auto offered = parse_version(manifest->version);
  if (!offered) return Latest{};
  auto running = parse_version(request.current);
  if (!running || *offered > *running) return Available{std::move(*manifest)};
  return Latest{};
}

nlohmann::ordered_json outcome_to_json(const CheckOutcome& outcome) {
  using nlohmann::ordered_json;
  // std::visit needs an overload for each alternative, so a new outcome will not compile until it
  // is encoded here.
  struct Encode {
    ordered_json operator()(const Latest&) const { return {{"state", "latest"}}; }
    ordered_json operator()(const NoRelease&) const { return {{"state", "no_release"}}; }
    ordered_json operator()(const Available& a) const {
      return {{"state", "available"}, {"manifest", manifest_to_json(a.manifest)}};
    }
    ordered_json operator()(const Invalid& i) const { return {{"state", "invalid"}, {"reason", i.reason}}; }
  };
  return std::visit(Encode{}, outcome);
}

}  // namespace movri::update
