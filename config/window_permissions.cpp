// What the pages of each window may call: permission sets selected from the framework's catalogue,
// resolved into one grant list per operation key.
#include <map>
#include <string>
#include <vector>

#include "app_context.h"

namespace tavu::config {
namespace {

using Operations = std::vector<std::string>;

// One catalogue set: the service it belongs to and its bare operation names, which
// window_permissions joins with the service through framework::operation_key.
struct PermissionSetDef {
  std::string service;
  Operations operations;
};

// The catalogue's default sets, by set identifier.
const std::map<std::string, PermissionSetDef>& catalogue() {
  // Built once on the first call and shared by every later call.
  static const std::map<std::string, PermissionSetDef> sets = {
      {"core:app:default",
       {"app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "framework_version"}}},
      {"core:event:default", {"event", {"emit", "emit_to", "listen", "unlisten"}}},
      {"core:image:default", {"image", {"from_bytes", "from_path", "new", "rgba", "size"}}},
      {"core:menu:default",
       {"menu",
        {"append",
         "create_default",
         "get",
         "insert",
         "is_checked",
         "is_enabled",
         "items",
         "new",
         "popup",
         "prepend",
         "remove",
         "remove_at",
         "set_accelerator",
         "set_as_app_menu",
         "set_as_help_menu_for_nsapp",
         "set_as_window_menu",
         "set_as_windows_menu_for_nsapp",
         "set_checked",
         "set_enabled",
         "set_icon",
         "set_text",
         "text"}}},
      {"core:path:default",
       {"path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}}},
      {"core:resources:default", {"resources", {"close"}}},
      {"core:tray:default",
       {"tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}}},
      {"core:webview:default",
       {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}}},
      {"core:window:default",
       {"window",
        {"available_monitors",
         "current_monitor",
         "cursor_position",
         "get_all_windows",
         "inner_position",
         "inner_size",
         "internal_toggle_maximize",
         "is_always_on_top",
         "is_closable",
         "is_decorated",
         "is_enabled",
         "is_focused",
         "is_fullscreen",
         "is_maximizable",
         "is_maximized",
         "is_minimizable",
         "is_minimized",
         "is_resizable",
         "is_visible",
         "monitor_from_point",
         "outer_position",
         "outer_size",
         "primary_monitor",
         "scale_factor",
         "theme",
         "title"}}},
      {"autostart:default", {"autostart", {"enable", "disable", "is_enabled"}}},
      {"dialog:default", {"dialog", {"ask", "confirm", "message", "save", "open"}}},
      {"opener:default", {"opener", {"open_url", "reveal_item_in_dir"}}},
  };
  return sets;
}

// "core:default" stands for the default sets of every core service.
const std::vector<std::string> kCoreDefault = {"core:path:default",      "core:event:default", "core:window:default",
                                               "core:webview:default",   "core:app:default",   "core:image:default",
                                               "core:resources:default", "core:menu:default",  "core:tray:default"};

// One window's grants: sets holds catalogue identifiers that are expanded into operations, while
// single holds keys already in their final form and granted as they stand.
struct WindowGrants {
  std::string window;
  std::vector<std::string> sets;
  std::vector<std::string> single;  // single operation keys
};

// The main window gets every core default set plus autostart, dialog and opener, and a few window,
// updater and process operations; the overlay gets only the app and event sets and three window
// operations. The window strings must match the labels in window_configs.
std::vector<WindowGrants> composition() {
  std::vector<std::string> main_sets = kCoreDefault;
  main_sets.insert(main_sets.end(), {"autostart:default", "dialog:default", "opener:default"});
  return {
      {"main",
       main_sets,
       {"plugin:window|create", "plugin:window|hide", "plugin:window|show", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:process|restart"}},
      {"overlay",
       {"core:app:default", "core:event:default"},
       {"plugin:window|set_position", "plugin:window|set_ignore_cursor_events", "plugin:window|start_dragging"}},
  };
}

// Adds one local-origin grant naming the window unless some grant for this key already lists it,
// so a key reached twice for the same window is granted once for it. E.g. each core:app operation
// reaches "main" through kCoreDefault and "overlay" directly, ending with two grants, one per
// window.
void grant(framework::PermissionSet& set, const std::string& key, const std::string& window) {
  // operator[] creates an empty grant list the first time a key is seen.
  auto& grants = set.granted[key];
  for (const auto& g : grants) {
    for (const auto& w : g.windows) {
      if (w == window) return;
    }
  }
  grants.push_back({framework::PageOrigin::local, {window}, {}});
}

}  // namespace

// Walks windows in composition order, sets before single keys, so a key held by both windows lists
// main's grant before the overlay's.
framework::PermissionSet window_permissions() {
  framework::PermissionSet set;
  for (const auto& window : composition()) {
    for (const auto& id : window.sets) {
      // at() throws std::out_of_range for an identifier missing from the catalogue, so every name
      // in composition must have an entry there.
      const auto& def = catalogue().at(id);
      for (const auto& op : def.operations) grant(set, framework::operation_key(def.service, op), window.window);
    }
    for (const auto& key : window.single) grant(set, key, window.window);
  }
  // Set after all grants, whichever windows hold opener operations; the scope itself comes from
  // the framework.
  set.service_scopes["opener"] = framework::opener_url_scope();
  return set;
}

}  // namespace tavu::config
