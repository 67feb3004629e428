/*
 * Serves the "opener" operations. open_url refuses addresses holding control characters or lying
 * outside opener_url_scope(), and hands the rest to the launcher. reveal_item_in_dir needs an
 * absolute, existing path and asks a running file manager over the session D-Bus to show it;
 * otherwise it launches the file URI of the item's folder. make_opener_service captures one
 * UriLauncher into both operations of an OperationService table, so every launch from the service
 * goes through it.
 */
#include "framework/services/opener.h"

#include <gio/gio.h>

#include <filesystem>

#include "framework/glib_owners.h"
#include "framework/permissions.h"
#include "framework/services/operation_service.h"

namespace tavu::framework {
namespace {

std::string file_uri(const std::string& path) {
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

// Asks a running file manager to show the item; false when none answers.
bool show_with_file_manager(const std::string& uri) {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  // ShowItems takes a URI list and a startup id, here empty. "^as" packs the nullptr-terminated
  // uris array. NO_AUTO_START keeps the bus from starting a file manager that is not running, and
  // 5000 ms bounds the wait for one that does not answer.
  const GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                                                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr));
  return reply != nullptr;
}

}  // namespace

UriLauncher default_uri_launcher() {
  return [](const std::string& uri) -> Status {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
      return make_error("cannot open " + uri + ": " + take_error_message(error, "unknown error"));
    return {};
  };
}

Status check_url_scope(const std::string& url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return make_error("the address holds control characters and cannot be opened");
  if (url_matches_scope(opener_url_scope(), url)) return {};
  return make_error("opening " + url +
                    " is not allowed: only mailto:, tel:, http:// and https:// addresses can be opened");
}

Status open_url(const std::string& url, const UriLauncher& launch) {
  if (auto scope = check_url_scope(url); !scope) return scope;
  return launch(url);
}

Status reveal_item_in_dir(const std::string& path, const UriLauncher& launch) {
  const std::filesystem::path item(path);
  std::error_code ec;
  // Checked first because file_uri needs an absolute path. When exists itself fails (ec set) it
  // reports false, which is then reported as a missing path.
  if (!item.is_absolute()) return make_error("the path " + path + " is not absolute");
  if (!std::filesystem::exists(item, ec)) return make_error("the path " + path + " does not exist");
  if (show_with_file_manager(file_uri(path))) return {};
  // The fallback cannot select the item, so it opens a directory itself or, for a file, its
  // parent: /home/u/a.txt opens /home/u. A failing is_directory also takes the parent.
  const auto folder = std::filesystem::is_directory(item, ec) ? item : item.parent_path();
  return launch(file_uri(folder.string()));
}

std::unique_ptr<Service> make_opener_service(UriLauncher launch) {
  return std::make_unique<OperationService>(
      "opener", std::map<std::string, Operation>{
                    {"open_url",
                     [launch](const ServiceCall& call, ServiceReply reply) {
                       auto url = string_arg(call, "url");
                       if (!url) return reply_error(reply, "open_url needs a \"url\" text");
                       if (string_arg(call, "with"))
                         return reply_error(reply, "opening an address with a chosen program is not supported");
                       reply_status(reply, open_url(*url, launch));
                     }},
                    {"reveal_item_in_dir",
                     [launch](const ServiceCall& call, ServiceReply reply) {
                       std::vector<std::string> paths;
                       if (auto path = string_arg(call, "path")) paths.push_back(*path);
                       // "path" and every string in "paths" are merged, with "path" first; entries
                       // of "paths" that are not strings are skipped.
                       if (call.args.is_object() && call.args.contains("paths") && call.args["paths"].is_array())
                         for (const auto& p : call.args["paths"])
                           if (p.is_string()) paths.push_back(p.get<std::string>());
                       if (paths.empty()) return reply_error(reply, "reveal_item_in_dir needs a \"path\" text");
                       // Items are shown in order, and the first failure ends the call, by which
                       // point the items before it have already been shown.
                       for (const auto& path : paths)
                         if (auto status = reveal_item_in_dir(path, launch); !status)
                           return reply_status(reply, status);
                       reply_value(reply, nullptr);
                     }},
                });
}

}  // namespace tavu::framework
