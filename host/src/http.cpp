/*
 * Downloads one HTTPS resource with libcurl and returns its body as a string. get builds a fresh
 * easy handle per call, which unique_ptr frees through curl_easy_cleanup. It sets the handle up
 * from the request plus the user agent and CA bundle kept in CurlHttp. The body streams through
 * onData into a Sink that enforces the byte limit. Failures are reported as HttpError, checked in
 * this order: oversize, then transport error, then a non-2xx status.
 */
#include "http.h"

#include <curl/curl.h>

#include <memory>

namespace quellmar {
namespace {

struct Sink {
  std::string body;
  std::size_t limit;
  bool tooLarge = false;
};

// Runs once per chunk, and size times count is the chunk length. With a limit of 100 and 90 bytes
// already stored, a 20-byte chunk sets tooLarge and nothing is appended.
size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > sink->limit) {
    sink->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

CurlHttp::CurlHttp(std::string userAgent, std::string caFile) : userAgent_(std::move(userAgent)), caFile_(std::move(caFile)) {}

std::string CurlHttp::get(const HttpRequest& request) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw HttpError("the network library could not start");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  if (!request.accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

  // The sink lives in this frame, so it outlives curl_easy_perform, which writes into it through
  // WRITEDATA.
  Sink sink{{}, request.maxBytes};
  // curl fills this with its specific message on failure. Zeroing it first lets the check after
  // perform tell whether anything was written.
  char detail[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // we run on a background thread
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeoutSeconds);
  // Refuses early when the server announces a size over the limit. onData still enforces the limit
  // for bodies without a declared length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());

  const CURLcode rc = curl_easy_perform(c);
  // tooLarge is tested before rc because the abort in onData comes back as a write error, whose
  // message would hide the real reason.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    throw HttpError("the answer from " + request.url + " is larger than " + std::to_string(request.maxBytes) + " bytes");
  if (rc != CURLE_OK) throw HttpError(detail[0] ? detail : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are followed, so this is the status of the last answer.
  if (status < 200 || status > 299)
    throw HttpError("the server answered HTTP " + std::to_string(status) + " for " + request.url);
  return std::move(sink.body);
}

}  // namespace quellmar
