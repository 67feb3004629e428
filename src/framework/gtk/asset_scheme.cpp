/*
 * Answers each request of the application scheme from the embedded assets. on_request turns the
 * request path into an asset key and asks the Assets for the decoded bytes. finish then wraps
 * those bytes in a response whose content type comes from the key's extension. Anything that
 * cannot be served becomes a 404 with an empty body. The Assets are shared with the web context
 * through a heap record that the context itself frees.
 */
#include "framework/gtk/asset_scheme.h"

#include <array>
#include <cstring>
#include <utility>

#include "framework/glib_owners.h"
#include "framework/gtk/gtk_window.h"

namespace tavu::framework::gtk {
namespace {

// The handler's user data: it keeps the Assets alive for as long as the web context holds the
// handler.
struct SchemeData {
  std::shared_ptr<Assets> assets;
};

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::optional<std::vector<uint8_t>> body,
            const std::string& content_type) {
  // The body moves into a heap vector, and the GBytes frees it through its free function. This
  // lets the bytes outlive this call for as long as the stream or the response still refers to
  // them. Without a body the vector is empty and the response length is zero.
  auto* bytes_holder = new std::vector<uint8_t>(body ? std::move(*body) : std::vector<uint8_t>{});
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      bytes_holder->data(), bytes_holder->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
      bytes_holder));
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  // The local owners drop only this function's references; the request's finish call below has
  // already been handed the response.
  const GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Pages read the type from the headers (fetch), the loader from the response.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request whose URI fails is_app_origin, or for which WebKit gives no path, gets a 404 without
  // the assets being consulted.
  if (!is_app_origin(uri) || !path) {
    finish(request, 404, "Not Found", std::nullopt, "text/plain");
    return;
  }
  const std::string key = asset_key_for(path);
  auto body = data->assets->get(key);
  // get returns nothing both for a missing key and for an entry it cannot decode, so both are
  // answered 404.
  if (!body) {
    finish(request, 404, "Not Found", std::nullopt, "text/plain");
    return;
  }
  // The type is taken from the key rather than the path, so a request for "/" is served as
  // text/html through "/index.html".
  finish(request, 200, "OK", std::move(body), content_type_for(key));
}

}  // namespace

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // Only a dot after the last slash starts an extension. For example, "/assets/App.JS" gives
  // ".JS", which matches case-insensitively and yields text/javascript. In "/v1.2/readme" the dot
  // comes before the slash, so there is no extension.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
      // Checking the lengths first keeps a shorter table entry from matching a prefix, so ".htm"
      // never matches ".html".
      if (known.size() == ext.size() && g_ascii_strncasecmp(known.data(), ext.data(), ext.size()) == 0) {
        return std::string(type);
      }
    }
  }
  // Files with no extension, or with one missing from the table, fall back to this type.
  return "application/octet-stream";
}

std::string asset_key_for(std::string_view path) {
  // Only the root maps to a page. "/docs/" is returned unchanged, with no index file appended.
  if (path.empty() || path == "/") return "/index.html";
  return std::string(path);
}

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<Assets> assets) {
  auto* data = new SchemeData{std::move(assets)};
  // The context owns the heap record and deletes it through this destroy function when it drops
  // the handler.
  webkit_web_context_register_uri_scheme(context, kAppScheme, &on_request, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both registrations are made on the context's security manager, so they hold for every view
  // that uses this context.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tavu::framework::gtk
