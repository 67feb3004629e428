#pragma once
// "opener": open_url for the addresses of opener_url_scope() (mailto:, tel:, http://, https://), and
// reveal_item_in_dir (shows a file or folder in the file manager).

#include <functional>
#include <memory>
#include <string>

#include "framework/service.h"
#include "support/result.h"

namespace tavu::framework {

// Hands a URI to the desktop's default handler for it.
using UriLauncher = std::function<Status(const std::string& uri)>;
UriLauncher default_uri_launcher();

// Ok when the address is in the opener's scope; otherwise the refusal text.
Status check_url_scope(const std::string& url);

// Opens an address in scope with `launch` (the pages' link handler uses this too).
Status open_url(const std::string& url, const UriLauncher& launch);

// Shows `path` (absolute, existing) in the file manager: through org.freedesktop.FileManager1
// on the session bus when one runs, else by opening its folder.
Status reveal_item_in_dir(const std::string& path, const UriLauncher& launch);

std::unique_ptr<Service> make_opener_service(UriLauncher launch = default_uri_launcher());

}  // namespace tavu::framework
