/*
 * Serves the "window" operations of page calls against the caller's own window. The constructor
 * fills a table from operation name to WindowOperation. handle looks the name up, finds the window
 * by the call's label and runs the entry, which checks its arguments and answers through the
 * reply. status_of and value_of adapt GtkAppWindow members that take no arguments to that shape.
 */
#include "framework/gtk/window_service.h"

#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_window.h"
#include "framework/services/operation_service.h"

namespace tavu::framework::gtk {
namespace {

// An operation that answers the window's status, or the value it reads.
WindowOperation status_of(Status (GtkAppWindow::*op)()) {
  // The args are ignored; the member's Status becomes the reply.
  return [op](GtkAppWindow& window, const nlohmann::json&, const ServiceReply& reply) {
    reply_status(reply, (window.*op)());
  };
}
template <class T>
WindowOperation value_of(T (GtkAppWindow::*op)() const) {
  // T is whatever the const getter returns, a bool for is_visible and an int for scale_factor,
  // passed to reply_value as it is.
  return [op](GtkAppWindow& window, const nlohmann::json&, const ServiceReply& reply) {
    reply_value(reply, (window.*op)());
  };
}

void set_ignore_cursor_events(GtkAppWindow& window, const nlohmann::json& args, const ServiceReply& reply) {
  auto value = args.find("value");
  if (value == args.end() || !value->is_boolean()) {
    reply_error(reply, "invalid args for command set_ignore_cursor_events: missing value");
    return;
  }
  reply_status(reply, window.set_ignore_cursor_events(value->get<bool>()));
}

void set_position(GtkAppWindow& window, const nlohmann::json& args, const ServiceReply& reply) {
  auto x = args.find("x");
  auto y = args.find("y");
  // Both must be JSON integers: 10.5 or "10" is refused.
  if (x == args.end() || y == args.end() || !x->is_number_integer() || !y->is_number_integer()) {
    reply_error(reply, "invalid args for command set_position: expected integer x and y");
    return;
  }
  reply_status(reply, window.set_position({x->get<int32_t>(), y->get<int32_t>()}));
}

void outer_position(GtkAppWindow& window, const nlohmann::json&, const ServiceReply& reply) {
  auto position = window.outer_position();
  position ? reply_value(reply, {{"x", position->x}, {"y", position->y}}) : reply_error(reply, position.error());
}

void title(GtkAppWindow& window, const nlohmann::json&, const ServiceReply& reply) {
  const char* text = gtk_window_get_title(window.gtk_window());
  // A window without a title answers the empty string.
  reply_value(reply, std::string(text ? text : ""));
}

}  // namespace

WindowService::WindowService(GtkApp& app)
    : app_(app),
      operations_{
          {"start_dragging", status_of(&GtkAppWindow::start_dragging)},
          {"show", status_of(&GtkAppWindow::show)},
          {"hide", status_of(&GtkAppWindow::hide)},
          {"set_ignore_cursor_events", set_ignore_cursor_events},
          {"set_position", set_position},
          {"outer_position", outer_position},
          {"is_visible", value_of(&GtkAppWindow::is_visible)},
          {"scale_factor", value_of(&GtkAppWindow::scale_factor)},
          {"title", title},
      } {}

bool WindowService::handle(const ServiceCall& call, ServiceReply reply) {
  auto operation = operations_.find(call.operation);
  // Returning false leaves an unknown operation to the router, which refuses it as not found.
  if (operation == operations_.end()) return false;
  auto window = app_.window_by_label(call.window_label);
  if (!window) {
    reply_error(reply, "window " + call.window_label + " is closed");
    // A known operation on a closed window counts as handled, with an error as its answer.
    return true;
  }
  operation->second(*window, call.args, reply);
  return true;
}

}  // namespace tavu::framework::gtk
