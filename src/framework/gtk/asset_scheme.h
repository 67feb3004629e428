#pragma once
// The application origin (tavu://localhost): every request is answered from the embedded assets.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "framework/assets.h"

namespace tavu::framework::gtk {

// The content type of a file, from its extension.
std::string content_type_for(std::string_view path);

// The asset key of a request path: "/" is the page "/index.html".
std::string asset_key_for(std::string_view path);

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<Assets> assets);

}  // namespace tavu::framework::gtk
