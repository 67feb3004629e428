/*
 * Routes the page's "event" calls. Every call must name its event; then listen and unlisten act on
 * the calling window's listeners, and emit and emit_to go through the application's delivery to
 * all windows or to one. Listener ids come from a counter shared by all windows.
 */
#include "framework/gtk/event_service.h"

#include <optional>

#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_window.h"
#include "framework/services/operation_service.h"

namespace tavu::framework::gtk {
namespace {

// Arguments that are not an object, or a key whose value is not a string, both give nothing.
std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The JSON text of the event's payload ("null" when the call has none).
std::string payload_of(const nlohmann::json& args) {
  // A payload that is present is passed on as its JSON text, so {"payload":{"a":1}} gives {"a":1},
  // while a missing payload becomes "null".
  auto it = args.is_object() ? args.find("payload") : args.end();
  return it == args.end() ? std::string("null") : it->dump();
}

// A target is a window label, or an object with one.
std::optional<std::string> target_label(const nlohmann::json& args) {
  auto target = args.find("target");
  if (target == args.end()) return std::nullopt;
  if (target->is_string()) return target->get<std::string>();
  if (target->is_object() && target->contains("label") && target->at("label").is_string()) {
    return target->at("label").get<std::string>();
  }
  return std::nullopt;
}

// The calling window is gone between its call and this answer.
std::string closed_window(const std::string& label) { return "window " + label + " is closed"; }

}  // namespace

bool EventService::handle(const ServiceCall& call, ServiceReply reply) {
  const auto event = text_arg(call.args, "event");
  // The event check comes before the dispatch on the operation name. As a result, any call without
  // a non-empty event name is answered with this error and claimed, whatever its operation.
  if (!event || event->empty()) {
    reply_error(reply, "invalid args for command " + call.operation + ": missing event");
    return true;
  }
  if (call.operation == "listen") {
    listen(call, *event, reply);
  } else if (call.operation == "unlisten") {
    unlisten(call, *event, reply);
  } else if (call.operation == "emit") {
    // An invalid payload or an empty name comes back from emit as an error status; otherwise the
    // reply is a success.
    reply_status(reply, app_.emit(*event, payload_of(call.args)));
  } else if (call.operation == "emit_to") {
    emit_to(call, *event, reply);
  } else {
    return false;
  }
  return true;
}

void EventService::listen(const ServiceCall& call, const std::string& event, const ServiceReply& reply) {
  auto handler = call.args.find("handler");
  if (handler == call.args.end() || !handler->is_number_integer()) {
    reply_error(reply, "invalid args for command listen: missing handler");
    return;
  }
  auto window = app_.window_by_label(call.window_label);
  if (!window) {
    reply_error(reply, closed_window(call.window_label));
    return;
  }
  // The id is taken only after both checks pass, so calls that fail use none. The first successful
  // listen gets id 1, the next gets 2, across all windows.
  reply_value(reply, window->listen(event, handler->get<int64_t>(), next_event_id_++));
}

void EventService::unlisten(const ServiceCall& call, const std::string& event, const ServiceReply& reply) {
  auto id = call.args.find("eventId");
  // Only an unsigned integer is accepted here, whereas listen's handler may be any integer.
  if (id == call.args.end() || !id->is_number_unsigned()) {
    reply_error(reply, "invalid args for command unlisten: missing eventId");
    return;
  }
  auto window = app_.window_by_label(call.window_label);
  if (!window) {
    reply_error(reply, closed_window(call.window_label));
    return;
  }
  window->unlisten(event, id->get<uint32_t>());
  reply_value(reply, nullptr);
}

void EventService::emit_to(const ServiceCall& call, const std::string& event, const ServiceReply& reply) {
  const auto label = target_label(call.args);
  if (!label) {
    reply_error(reply, "invalid args for command emit_to: missing target");
    return;
  }
  // emit_to does not check that the label exists, so a target that no window has is answered with
  // success and reaches no window.
  reply_status(reply, app_.emit_to(*label, event, payload_of(call.args)));
}

}  // namespace tavu::framework::gtk
