#pragma once
// One HTTP(S) GET through libcurl, the body handed over block by block.
//
// Every exchange uses a fresh client: no proxy whatever the environment says,
// certificates verified against the system's trusted authorities, http and
// https only (also for redirects), never from https back to http, at most 5
// redirects (the final response is the one that counts), and no header besides
// Host and the request's own.

#include "base/result.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movri::update {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpSettings {
  std::chrono::milliseconds connect_timeout;
  // Waiting this long for any byte (response head or body, a redirect's
  // included) ends the exchange; a slow but steady transfer never times out.
  std::chrono::milliseconds read_timeout;
  // A PEM file of the certificate authorities to trust instead of the
  // system's; null for the system's. Only tests name one.
  const char* certificate_authorities = nullptr;
};

struct HttpRequest {
  std::string url;
  HeaderList headers;  // sent as given, each "Name: value"
};

struct ResponseHead {
  long status = 0;
  HeaderList headers;

  // The first header of that name, compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class BodyChoice { read, skip };

// Receives the final response. on_head comes once, before any body block;
// a failure from either call ends the exchange with that failure's text, and
// an exception ends it too and leaves http_get.
class ResponseReader {
 public:
  virtual ~ResponseReader() = default;
  virtual Result<BodyChoice> on_head(const ResponseHead& head) = 0;
  // At most one 65 536-byte block per call.
  virtual Status<> on_block(std::span<const char> block) = 0;
};

enum class HttpFailureKind {
  no_response,       // resolving, connecting, TLS, time-out or redirects failed before a final head
                     // (a redirect from https to http included)
  body_interrupted,  // the final head arrived, then reading the body failed
  reader_failed,     // the reader refused a head or a block; the text is the reader's
};

struct HttpFailure {
  HttpFailureKind kind;
  std::string description;
};

// The final response's head once the body has been read (or skipped).
Result<ResponseHead, HttpFailure> http_get(const HttpRequest& request, const HttpSettings& settings,
                                           ResponseReader& reader);

}  // namespace movri::update
