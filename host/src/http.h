// HTTPS downloads for the update task (libcurl). Only https is spoken, redirects included.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quellmar {

struct HttpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  std::string url;
  std::size_t maxBytes;       // a longer answer is refused while it streams in
  long timeoutSeconds;        // the whole transfer
  std::string accept;         // Accept header, empty for none
};

class Http {
 public:
  virtual ~Http() = default;
  // The body of a 2xx answer; throws HttpError with a readable reason otherwise.
  virtual std::string get(const HttpRequest& request) = 0;
};

class CurlHttp final : public Http {
 public:
  // caFile: a certificate bundle to trust instead of the system's (empty: the system's).
  CurlHttp(std::string userAgent, std::string caFile);
  std::string get(const HttpRequest& request) override;

 private:
  std::string userAgent_;
  std::string caFile_;
};

}  // namespace quellmar
