/*
 * Shows GTK file choosers and message boxes for the "dialog" service without blocking the event
 * loop. Each call builds a dialog, stores the reply in a heap request handed to the "response"
 * signal, and shows the dialog. The handler then answers, frees the request and destroys the
 * dialog. make_dialog_service maps the call's window label to a parent window. The message, ask
 * and confirm operations share one builder that differs only in button labels and in whether the
 * answer is a boolean.
 */
#include "framework/services/dialog.h"

#include <gtk/gtk.h>

#include <cctype>

#include "framework/services/operation_service.h"

namespace tavu::framework {
namespace {

MessageKind kind_of(const std::optional<std::string>& text) {
  // Any other text, or none, gives an info box.
  if (text == "warning") return MessageKind::warning;
  if (text == "error") return MessageKind::error;
  return MessageKind::info;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// "mp3" -> "*.[mM][pP]3": extensions match without regard to case.
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& entry : *filters) {
    // Entries that are not objects are skipped, and a filter without a name gets an empty one.
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
    auto extensions = entry.find("extensions");
    if (extensions != entry.end() && extensions->is_array())
      for (const auto& ext : *extensions)
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

bool flag(const nlohmann::json& options, const char* key) {
  auto it = options.find(key);
  // Only a JSON true counts; a string "true" or a number leaves the flag off.
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

// Lives on the heap from show_chooser until on_chooser_response frees it, carrying the reply
// across the signal.
struct ChooserRequest {
  ServiceReply reply;
  bool multiple = false;
};

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<ChooserRequest*>(data);
  nlohmann::json result = nullptr;
  // Cancel and closing the window both leave the result null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json paths = nlohmann::json::array();
    for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
    // A single choice answers the first path, or null if none came back.
    if (request->multiple)
      result = paths;
    else if (!paths.empty())
      result = paths[0];
  }
  reply_value(request->reply, result);
  delete request;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_chooser(GtkWindow* parent, GtkFileChooserAction action, const ServiceCall& call, ServiceReply reply) {
  const auto& options = options_of(call);
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const auto title = string_arg(call, "title").value_or(save ? "Save File" : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // Save dialogs never allow several files, whatever the options say.
  auto* request = new ChooserRequest{std::move(reply), !save && flag(options, "multiple")};
  gtk_file_chooser_set_select_multiple(chooser, request->multiple);
  // The chooser asks before an existing file is overwritten when saving.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  // An existing folder becomes the starting folder. Otherwise a save dialog proposes the text as
  // the file name, and an open dialog preselects it as a file.
  if (auto path = string_arg(call, "defaultPath")) {
    if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, path->c_str());
    else if (save)
      gtk_file_chooser_set_current_name(chooser, path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, path->c_str());
  }
  // Without a parent window the dialog is not modal.
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
  gtk_widget_show(dialog);
}

struct MessageRequest {
  std::function<void(bool)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<MessageRequest*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // The callback is moved out before the request is freed, so it can still run after the delete.
  auto done = std::move(request->done);
  delete request;
  done(response == GTK_RESPONSE_ACCEPT);
}

MessageBox box_from(const ServiceCall& call, std::string accept, std::optional<std::string> reject) {
  MessageBox box;
  box.message = string_arg(call, "message").value_or("");
  box.title = string_arg(call, "title").value_or("");
  box.kind = kind_of(string_arg(call, "kind"));
  box.accept_label = std::move(accept);
  box.reject_label = std::move(reject);
  return box;
}

}  // namespace

void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(bool accepted)> done) {
  // The message goes through "%s" so a '%' in it is shown literally rather than read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                             message_type(box.kind), GTK_BUTTONS_NONE, "%s", box.message.c_str());
  if (!box.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  // The reject button is added before the accept button, so it sits first.
  if (box.reject_label) gtk_dialog_add_button(GTK_DIALOG(dialog), box.reject_label->c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), box.accept_label.c_str(), GTK_RESPONSE_ACCEPT);
  // Accept is the default response, so Enter chooses it. Closing the box gives another response
  // and so reports false.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new MessageRequest{std::move(done)});
  gtk_widget_show(dialog);
}

std::unique_ptr<Service> make_dialog_service(ParentLookup parent_of) {
  // With no lookup, every dialog has no parent.
  auto parent = [parent_of](const ServiceCall& call) { return parent_of ? parent_of(call.window_label) : nullptr; };
  // A message box; its buttons are named by the first of the keys the call gives.
  auto message_op = [parent](bool answers, std::initializer_list<const char*> accept_keys, const char* accept,
                             std::initializer_list<const char*> reject_keys, const char* reject) {
    std::vector<const char*> accepts(accept_keys), rejects(reject_keys);
    return [=](const ServiceCall& call, ServiceReply reply) {
      // Example: ask with {"okLabel":"Sure"} has no yesLabel, so its accept button reads "Sure".
      // With neither key it reads "Yes".
      auto pick = [&](const std::vector<const char*>& keys, const char* fallback) {
        for (const char* key : keys)
          if (auto text = string_arg(call, key)) return *text;
        return std::string(fallback);
      };
      std::optional<std::string> reject_label;
      // Only ask and confirm get a second button; message shows one and replies null.
      if (answers) reject_label = pick(rejects, reject);
      show_message_box(parent(call), box_from(call, pick(accepts, accept), reject_label),
                       [reply, answers](bool accepted) {
                         if (answers)
                           reply_value(reply, accepted);
                         else
                           reply_value(reply, nullptr);
                       });
    };
  };
  return std::make_unique<OperationService>(
      "dialog", std::map<std::string, Operation>{
                    {"open",
                     [parent](const ServiceCall& call, ServiceReply reply) {
                       const bool folders = flag(options_of(call), "directory");
                       show_chooser(parent(call),
                                    folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    call, std::move(reply));
                     }},
                    {"save",
                     [parent](const ServiceCall& call, ServiceReply reply) {
                       show_chooser(parent(call), GTK_FILE_CHOOSER_ACTION_SAVE, call, std::move(reply));
                     }},
                    {"message", message_op(false, {"okLabel"}, "OK", {}, "")},
                    {"ask", message_op(true, {"yesLabel", "okLabel"}, "Yes", {"noLabel", "cancelLabel"}, "No")},
                    {"confirm", message_op(true, {"okLabel"}, "OK", {"cancelLabel"}, "Cancel")},
                });
}

}  // namespace tavu::framework
