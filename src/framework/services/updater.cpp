/*
 * Checks for an update and installs it. check tries the configured HTTPS endpoints in order and
 * passes the first manifest it can fetch to read_update_manifest, which yields an offer only for a
 * version newer than the running one. download_and_install streams the offered file through a
 * size- and time-limited curl transfer into a FileReplacement beside the executable, verifies its
 * minisign signature and only then commits. make_updater_service runs both on detached threads
 * over a shared State holding the last check's offer under a mutex and a flag allowing one install
 * at a time; install uses that stored offer, so a check must come first.
 */
#include "framework/services/updater.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "framework/services/minisign.h"
#include "framework/services/operation_service.h"
#include "support/atomic_file.h"
#include "support/fatal.h"

namespace tavu::framework {
namespace {

// Caps enforced by to_sink: 1 MiB for a manifest and 512 MiB for a download. A larger body aborts
// the transfer.
constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::size_t kDownloadLimit = std::size_t(512) << 20;

bool is_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

struct Version {
  std::vector<uint64_t> core;
  std::vector<std::string> pre;
};

// Accepts only plain decimal digits. "0" passes, while "01", "", a sign, "1a" (parsing stops
// early) and values past 2^64-1 (out of range) are refused.
std::optional<uint64_t> number(const std::string& text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty pieces and always yields at least one part: "1..2" gives {"1","","2"}, and "" gives
// {""}.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Build metadata after '+' is dropped, and the first '-' opens the pre-release, so "1.2.3-rc.1+b5"
// gives core {1,2,3} and pre {"rc","1"}. The version is invalid if it has an empty identifier
// ("1.2.3-" or "1.2.3-a..b"), a core without exactly three numbers ("1.2") or a prefix such as
// "v1.2.3".
std::optional<Version> parse_version(std::string text) {
  if (auto plus = text.find('+'); plus != std::string::npos) text.resize(plus);
  Version v;
  std::string core = text;
  if (auto dash = text.find('-'); dash != std::string::npos) {
    core = text.substr(0, dash);
    v.pre = split(text.substr(dash + 1), '.');
    for (const auto& id : v.pre)
      if (id.empty()) return std::nullopt;
  }
  for (const auto& part : split(core, '.')) {
    auto n = number(part);
    if (!n) return std::nullopt;
    v.core.push_back(*n);
  }
  if (v.core.size() != 3) return std::nullopt;
  return v;
}

// A version without a pre-release ranks above one with it, so 1.0.0 > 1.0.0-rc. Otherwise
// identifiers are compared pairwise: numbers numerically, a number below any text, and texts
// bytewise. When one list is a prefix of the other, the longer ranks higher: "alpha" < "alpha.1" <
// "alpha.beta" < "beta".
int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    auto na = number(a[i]), nb = number(b[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Where a transfer's bytes go, up to `limit` of them; what stopped it when it was stopped.
struct Sink {
  std::size_t limit;
  std::function<Status(std::string_view)> take;
  std::size_t received = 0;
  bool too_large = false;
  std::optional<Error> failure;
};

// libcurl write callback. Returning anything but n aborts the transfer with a bare write error, so
// the real reason is kept in the sink for fetch to report. With the 1,048,576-byte manifest cap,
// 1,048,000 bytes received plus a 1,000-byte piece makes 1,049,000, which exceeds the cap, so none
// of that piece is taken.
size_t to_sink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->received + n > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  if (auto taken = sink->take({data, n}); !taken) {
    sink->failure = make_error(taken.error());
    return 0;
  }
  sink->received += n;
  return n;
}

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// curl_global_init runs once per process, even when check and install threads fetch at the same
// time.
void global_curl_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string install_error(const std::string& reason) { return "cannot install the update: " + reason; }

// The executable must be there to be replaced; a new file is never created in its place.
Status check_executable(const std::filesystem::path& executable) {
  struct stat info {};
  if (stat(executable.c_str(), &info) != 0)
    return make_error(install_error(executable.string() + ": " + std::strerror(errno)));
  return {};
}

}  // namespace

// Cores compare number by number, so "1.10.0" is newer than "1.9.0" (10 > 9); only equal cores go
// on to the pre-release rule. The result is null when either text is not a valid version.
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  if (va->core != vb->core) return va->core < vb->core ? -1 : 1;
  return compare_pre(va->pre, vb->pre);
}

Result<std::optional<UpdateOffer>> read_update_manifest(const std::string& json, const std::string& target,
                                                        const std::string& current_version) {
  auto bad = [](const std::string& why) { return make_error("the update manifest is invalid: " + why); };
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return bad("not a JSON object");
  auto text_of = [&](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  UpdateOffer offer;
  auto version = text_of(j, "version");
  if (!version) return bad("\"version\" is missing");
  auto order = compare_versions(*version, current_version);
  if (!order) return bad("\"version\" " + *version + " is not a semantic version");
  // notes and pub_date may be missing or null; either way they become empty text in the offer.
  for (const char* key : {"notes", "pub_date"})
    if (j.contains(key) && !j[key].is_string() && !j[key].is_null())
      return bad(std::string("\"") + key + "\" is not a text");
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) return bad("\"platforms\" is missing");
  auto entry = platforms->find(target);
  if (entry == platforms->end() || !entry->is_object()) return bad("no entry for " + target);
  auto url = text_of(*entry, "url");
  auto signature = text_of(*entry, "signature");
  if (!url) return bad("the " + target + " entry has no \"url\"");
  if (!signature || signature->empty()) return bad("the " + target + " entry has no \"signature\"");
  if (!is_https(*url)) return bad("the download address " + *url + " does not use HTTPS");
  // The whole manifest, including the platform entry, is validated before this point, so a
  // malformed manifest is an error even when it offers nothing new. An equal or older version
  // yields no offer rather than an error.
  if (*order <= 0) return std::optional<UpdateOffer>{};
  offer.version = *version;
  offer.current_version = current_version;
  offer.notes = text_of(j, "notes").value_or("");
  offer.date = text_of(j, "pub_date").value_or("");
  offer.url = *url;
  offer.signature = *signature;
  return std::optional<UpdateOffer>{offer};
}

Updater::Updater(UpdaterConfig config, std::string current_version, std::filesystem::path executable)
    : config_(std::move(config)), current_version_(std::move(current_version)), executable_(std::move(executable)) {}

Status Updater::fetch(const std::string& url, std::size_t limit, std::chrono::milliseconds time_limit,
                      std::function<Status(std::string_view)> take) const {
  if (!is_https(url))
    return make_error("the address " + url + " does not use HTTPS; updates are only fetched over HTTPS");
  global_curl_init();
  const CurlHandle handle(curl_easy_init());
  if (!handle) return make_error("cannot start a download");
  CURL* curl = handle.get();
  Sink sink{limit, std::move(take), 0, false, std::nullopt};
  char error[CURL_ERROR_SIZE] = {};
  const std::string agent = "Tavu/" + current_version_;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // The whole request, however slowly the server answers.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
  // Besides the overall limit, the transfer stops once it stays under 1 byte per second for 60
  // seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps curl from using signals for its timeouts while fetch runs on background threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An HTTP error status fails the transfer instead of letting its body reach the sink.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &to_sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (config_.extra_ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, config_.extra_ca_file->c_str());
  const CURLcode code = curl_easy_perform(curl);
  // Checked before the curl code, which after an abort from to_sink only says that writing failed.
  if (sink.too_large) return make_error("the download from " + url + " is larger than allowed");
  if (sink.failure) return *sink.failure;
  if (code != CURLE_OK)
    return make_error("the download from " + url +
                      " failed: " + (error[0] ? std::string(error) : curl_easy_strerror(code)));
  return {};
}

// An endpoint that is not HTTPS or cannot be fetched is passed over, with its error kept in last.
// The first manifest fetched is returned as read_update_manifest judges it, so no later endpoint
// is tried when that manifest is invalid.
Result<std::optional<UpdateOffer>> Updater::check() const {
  if (config_.endpoints.empty()) return make_error("no update endpoint is configured");
  std::optional<Error> last;
  for (const auto& endpoint : config_.endpoints) {
    if (!is_https(endpoint)) {
      last = make_error("the update endpoint " + endpoint + " does not use HTTPS");
      continue;
    }
    std::string manifest;
    auto fetched = fetch(endpoint, kManifestLimit, config_.manifest_time_limit, [&](std::string_view bytes) {
      manifest.append(bytes);
      return Status{};
    });
    if (!fetched) {
      last = make_error(fetched.error());
      continue;
    }
    return read_update_manifest(manifest, config_.target, current_version_);
  }
  // endpoints is non-empty, and every iteration that does not return sets last, so this is the
  // last endpoint's error.
  return *last;
}

Status Updater::download_and_install(const UpdateOffer& offer) const {
  // The key and the executable are checked before any download, so a bad configuration costs no
  // transfer.
  auto key = parse_minisign_public_key(config_.pubkey);
  if (!key) return make_error(key.error());
  if (auto there = check_executable(executable_); !there) return there;
  // Streamed to a file beside the executable, which replaces it only once verified.
  auto replacement = FileReplacement::begin(executable_);
  if (!replacement) return make_error(install_error(replacement.error()));
  // Each piece goes straight into the replacement file. A write failure stops the transfer through
  // to_sink and comes back from fetch.
  auto downloaded = fetch(offer.url, kDownloadLimit, config_.download_time_limit, [&](std::string_view bytes) {
    auto written = replacement->write(bytes);
    return written ? written : make_error(install_error(written.error()));
  });
  if (!downloaded) return downloaded;
  // The signature is checked over what the replacement's descriptor holds, and commit runs only
  // once it passes.
  if (auto verified = verify_minisign_file(replacement->fd(), offer.signature, *key); !verified) return verified;
  if (auto committed = replacement->commit(); !committed) return make_error(install_error(committed.error()));
  return {};
}

std::unique_ptr<Service> make_updater_service(UpdaterConfig config, std::string current_version,
                                              std::filesystem::path executable) {
  struct State {
    explicit State(Updater u) : updater(std::move(u)) {}
    Updater updater;
    std::mutex mutex;
    std::optional<UpdateOffer> offer;  // the last check's offer
    std::atomic<bool> installing = false;
  };
  // Shared by both operations and every background thread they start, so the State outlives the
  // service while a thread still runs.
  auto state = std::make_shared<State>(Updater(std::move(config), std::move(current_version), std::move(executable)));
  // std::thread throws std::system_error when no thread can start. The call is then answered here,
  // and false tells the caller that its work will never run.
  auto in_background = [](std::function<void()> work, const ServiceReply& reply) {
    try {
      std::thread([work] { run_guarded(work); }).detach();
      return true;
    } catch (const std::system_error& e) {
      reply_error(reply, std::string("cannot start the update thread: ") + e.what());
      return false;
    }
  };
  return std::make_unique<OperationService>(
      "updater", std::map<std::string, Operation>{
                     {"check",
                      [state, in_background](const ServiceCall&, ServiceReply reply) {
                        in_background(
                            [state, reply] {
                              auto result = state->updater.check();
                              if (!result) return reply_error(reply, result.error());
                              {
                                std::lock_guard lock(state->mutex);
                                // Stored even when empty, so a check that finds nothing clears an
                                // earlier offer, and a following install answers "check for an
                                // update first".
                                state->offer = *result;
                              }
                              if (!*result) return reply_value(reply, nullptr);
                              const auto& offer = **result;
                              reply_value(reply, {{"version", offer.version},
                                                  {"currentVersion", offer.current_version},
                                                  {"body", offer.notes},
                                                  {"date", offer.date.empty() ? nlohmann::json(nullptr)
                                                                              : nlohmann::json(offer.date)}});
                            },
                            reply);
                      }},
                     {"download_and_install",
                      [state, in_background](const ServiceCall&, ServiceReply reply) {
                        // One at a time: each would replace the executable.
                        if (state->installing.exchange(true))
                          return reply_error(reply, "an update is already being installed");
                        const bool started = in_background(
                            [state, reply] {
                              // Clears installing whichever way the thread's work returns.
                              struct Done {
                                State& state;
                                ~Done() { state.installing = false; }
                              } done{*state};
                              std::optional<UpdateOffer> offer;
                              {
                                std::lock_guard lock(state->mutex);
                                // Copied under the lock, so a check running at the same time can
                                // replace the offer without a race.
                                offer = state->offer;
                              }
                              Status installed = offer ? state->updater.download_and_install(*offer)
                                                       : make_error("no update to install: check for an update first");
                              // Cleared before replying, so a new install requested on receipt of
                              // the reply is not refused as already running.
                              state->installing = false;
                              reply_status(reply, installed);
                            },
                            reply);
                        // The thread never started, so Done never ran; in_background has already
                        // answered the call.
                        if (!started) state->installing = false;
                      }},
                 });
}

}  // namespace tavu::framework
