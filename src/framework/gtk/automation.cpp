/*
 * Lets the web context accept WebDriver automation and answers each session that starts. The
 * session's application is named after the app's info. When the session asks for a web view, it is
 * handed the existing "main" window's view instead of a new one.
 */
#include "framework/gtk/automation.h"

#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_window.h"

namespace tavu::framework::gtk {
namespace {

WebKitWebView* automation_view_cb(WebKitAutomationSession*, gpointer self) {
  // When no window is labelled "main", the session gets null and has no view to drive.
  auto window = static_cast<GtkApp*>(self)->window_by_label("main");
  return window ? window->view() : nullptr;
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->info().name.c_str());
  // The version reported to the session is fixed at 0.1.0, whatever the package's version is.
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view_cb), self);
}

}  // namespace

void allow_automation(WebKitWebContext* context, GtkApp& app) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), &app);
}

}  // namespace tavu::framework::gtk
