#include "update/lib/http_client.h"

#include "update/lib/block_size.h"
#include "update/lib/text.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace movri::update {

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  for (const auto& [key, value] : headers)
    if (same(key, name)) return value;
  return std::nullopt;
}

namespace {

using Clock = std::chrono::steady_clock;

void initialize_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot start");
  });
}

// Follows one exchange through libcurl's callbacks: which response head is
// the final one, when the last byte arrived, and whether the reader stopped it.
class Exchange {
 public:
  Exchange(CURL* curl, const HttpSettings& settings, ResponseReader& reader)
      : curl_(curl), settings_(settings), reader_(reader) {}

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    return exchange->guarded([&] { return exchange->header_line({data, size * count}); }) ? size * count : 0;
  }
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    return exchange->guarded([&] { return exchange->body_block({data, size * count}); }) ? size * count : 0;
  }
  // A new connection is being made: the connection time-out governs until
  // it is ready.
  static int on_new_socket(void* self, curl_socket_t, curlsocktype) {
    static_cast<Exchange*>(self)->connected_ = false;
    return CURL_SOCKOPT_OK;
  }
  static int on_connected(void* self, char*, char*, int, int) {
    static_cast<Exchange*>(self)->waiting_since_ = Clock::now();
    static_cast<Exchange*>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
  }
  static int on_progress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(self)->waited_too_long(received) ? 1 : 0;
  }

  // Rethrows what a reader threw inside a callback, once libcurl is out of the way.
  Result<ResponseHead, HttpFailure> finish(CURLcode code, const char* error_text) {
    if (thrown_) std::rethrow_exception(thrown_);
    if (refused_redirect_) return Failure{HttpFailure{HttpFailureKind::no_response, *refused_redirect_}};
    if (code == CURLE_OK && !head_delivered_) deliver_head();
    if (reader_failure_) return Failure{HttpFailure{HttpFailureKind::reader_failed, *reader_failure_}};
    if (code == CURLE_OK || skipped_) return head_;
    std::string description = timed_out_ ? "no data received for " + seconds_text(settings_.read_timeout)
                              : *error_text ? std::string(error_text)
                                            : std::string(curl_easy_strerror(code));
    auto kind = head_delivered_ ? HttpFailureKind::body_interrupted : HttpFailureKind::no_response;
    return Failure{HttpFailure{kind, std::move(description)}};
  }

 private:
  static std::string seconds_text(std::chrono::milliseconds duration) {
    auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  }

  // Exceptions must not cross libcurl's C frames: an exception ends the
  // exchange and is kept for finish().
  template <class Step>
  bool guarded(Step step) {
    try {
      return step();
    } catch (...) {
      thrown_ = std::current_exception();
      return false;
    }
  }

  // Bytes libcurl reads and drops (a followed redirect's body) reach no
  // callback but do move the received count.
  bool waited_too_long(curl_off_t received) {
    if (received != last_received_) {
      last_received_ = received;
      waiting_since_ = Clock::now();
    }
    if (!connected_ || Clock::now() - waiting_since_ < settings_.read_timeout) return false;
    timed_out_ = true;
    return true;
  }

  bool header_line(std::string_view line) {
    waiting_since_ = Clock::now();
    if (head_delivered_) return true;  // trailers after a chunked body
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
      head_ = {};
      auto space = line.find(' ');
      auto code = space == std::string_view::npos ? std::nullopt : parse_unsigned_digits(line.substr(space + 1, 3));
      head_.status = code ? static_cast<long>(*code) : 0;
      return true;
    }
    if (!line.empty()) {
      auto colon = line.find(':');
      if (colon != std::string_view::npos)
        head_.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim_ascii_space(line.substr(colon + 1))));
      return true;
    }
    // The blank line ends a head. Interim answers and redirects libcurl will
    // follow are not the final response; libcurl may still read a redirect's
    // body before it moves on, so the read clock keeps running.
    if (head_.status < 200) return true;
    auto location = head_.header("Location");
    if (head_.status >= 300 && head_.status < 400 && location && !location->empty()) return may_follow(*location);
    return deliver_head();
  }

  // What arrived over https must not be followed to plain http, where anyone
  // on the way could answer in the server's name.
  bool may_follow(const std::string& location) {
    const char* current = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &current);
    if (current == nullptr || !is_scheme(current, "https")) return true;
    auto target = resolved_address(current, location);
    if (!target || !is_scheme(*target, "http")) return true;
    refused_redirect_ = "refused a redirect from https to plain http (" + *target + ")";
    return false;
  }

  static bool is_scheme(std::string_view address, std::string_view scheme) {
    if (address.size() <= scheme.size() || address[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if ((address[i] | 0x20) != scheme[i]) return false;
    return true;
  }

  // location read against base, as libcurl follows it; nothing when unreadable
  // (libcurl then refuses it itself).
  static std::optional<std::string> resolved_address(const char* base, const std::string& location) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> address(curl_url(), curl_url_cleanup);
    if (!address || curl_url_set(address.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
        curl_url_set(address.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
      return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(address.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string resolved(text);
    curl_free(text);
    return resolved;
  }

  bool body_block(std::span<const char> block) {
    waiting_since_ = Clock::now();
    if (!head_delivered_) {
      // A response without a head (HTTP/0.9): the status libcurl saw.
      long status = 0;
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
      head_.status = status;
      if (!deliver_head()) return false;
    }
    if (skipped_) return false;
    auto accepted = reader_.on_block(block);
    if (!accepted) {
      reader_failure_ = std::move(accepted.error());
      return false;
    }
    return true;
  }

  bool deliver_head() {
    head_delivered_ = true;
    auto choice = reader_.on_head(head_);
    if (!choice) {
      reader_failure_ = std::move(choice.error());
      return false;
    }
    skipped_ = *choice == BodyChoice::skip;
    return !skipped_;
  }

  CURL* curl_;
  const HttpSettings& settings_;
  ResponseReader& reader_;
  ResponseHead head_;
  bool head_delivered_ = false;
  bool skipped_ = false;
  std::optional<std::string> reader_failure_;
  std::optional<std::string> refused_redirect_;
  std::exception_ptr thrown_;
  bool connected_ = false;
  curl_off_t last_received_ = 0;
  bool timed_out_ = false;
  Clock::time_point waiting_since_ = Clock::now();
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<ResponseHead, HttpFailure> http_get(const HttpRequest& request, const HttpSettings& settings,
                                           ResponseReader& reader) {
  initialize_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Failure{HttpFailure{HttpFailureKind::no_response, "the HTTP client cannot start"}};

  // libcurl adds "Accept: */*" unless told to leave it out.
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }

  Exchange exchange(curl.get(), settings, reader);
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  // Every setting matters (protocols, proxy, certificates): one that libcurl
  // refuses means no request at all.
  CURLcode configured = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (configured == CURLE_OK) configured = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  // An empty proxy and "*" for no-proxy: the proxy environment variables are never consulted.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.certificate_authorities != nullptr) set(CURLOPT_CAINFO, settings.certificate_authorities);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  set(CURLOPT_BUFFERSIZE, static_cast<long>(block_size));
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  set(CURLOPT_HEADERDATA, &exchange);
  set(CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  set(CURLOPT_WRITEDATA, &exchange);
  // The read time-out is "no byte for that long": the clock stops while a new
  // connection is made, restarts when one is ready and with every byte; the
  // progress callback, called at least once a second, checks it.
  set(CURLOPT_SOCKOPTFUNCTION, &Exchange::on_new_socket);
  set(CURLOPT_SOCKOPTDATA, &exchange);
  set(CURLOPT_PREREQFUNCTION, &Exchange::on_connected);
  set(CURLOPT_PREREQDATA, &exchange);
  set(CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
  set(CURLOPT_XFERINFODATA, &exchange);
  set(CURLOPT_NOPROGRESS, 0L);

  if (configured != CURLE_OK)
    return Failure{HttpFailure{HttpFailureKind::no_response,
                               std::string("the HTTP client cannot be set up: ") + curl_easy_strerror(configured)}};

  CURLcode code = curl_easy_perform(handle);
  return exchange.finish(code, error_text);
}

}  // namespace movri::update
