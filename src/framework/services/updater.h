#pragma once
// "updater": check and download_and_install, over HTTPS only.
//
// Release manifest (JSON, served by the configured endpoint):
//   {
//     "version": "0.2.0",                      semantic version of the release (required)
//     "notes": "What changed",                 release notes (optional text)
//     "pub_date": "2026-12-01T12:00:00Z",      publication date (optional text)
//     "platforms": {                           one entry per build (required)
//       "linux-x86_64": {
//         "url": "https://.../tavu",          the new executable itself, HTTPS (required)
//         "signature": "..."                   its minisign signature file, as text or in
//       }                                      standard base64 (required)
//     }
//   }
// An update is offered when "version" is higher than the running one. The download streams to a
// temporary file beside the executable (at most 512 MiB), which is verified with the configured
// public key before it replaces the executable by an atomic rename, or the install fails with
// nothing changed (for example when that folder is read-only). Every request has a time limit.
//
// check -> null, or {"version", "currentVersion", "body" (the notes), "date" (null when none)}
// download_and_install -> null; installs the update the last check offered, one at a time: a
// call while one runs is refused.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/service.h"
#include "support/result.h"

namespace tavu::framework {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // minisign public key (see parse_minisign_public_key)
  std::string target = "linux-x86_64";
  std::optional<std::filesystem::path> extra_ca_file;  // a further trusted certificate (tests only)
  // Longest a manifest request and a download may take, from connecting to the last byte.
  std::chrono::milliseconds manifest_time_limit = std::chrono::seconds(30);
  std::chrono::milliseconds download_time_limit = std::chrono::minutes(10);
};

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
};

// Reads a release manifest for `target`; the offer when its version is above `current_version`.
Result<std::optional<UpdateOffer>> read_update_manifest(const std::string& json, const std::string& target,
                                                        const std::string& current_version);

// -1, 0 or 1 as a is below, equal to or above b; none when either is not a semantic version.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

class Updater {
 public:
  Updater(UpdaterConfig config, std::string current_version, std::filesystem::path executable);

  Result<std::optional<UpdateOffer>> check() const;
  Status download_and_install(const UpdateOffer& offer) const;

 private:
  // Hands what `url` answers to `take` as it comes, up to `limit` bytes and within `time_limit`.
  Status fetch(const std::string& url, std::size_t limit, std::chrono::milliseconds time_limit,
               std::function<Status(std::string_view)> take) const;

  UpdaterConfig config_;
  std::string current_version_;
  std::filesystem::path executable_;
};

// Operations run on a thread of their own and reply from there.
std::unique_ptr<Service> make_updater_service(UpdaterConfig config, std::string current_version,
                                              std::filesystem::path executable);

}  // namespace tavu::framework
