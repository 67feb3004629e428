#pragma once
// "dialog": open (files or folders, with filters), save, message, ask and confirm, as GTK dialogs
// that are modal to the calling window. The dialogs do not block the event loop: the answer is
// given when the user closes the dialog.
//
// Arguments (the options may also sit under "options"):
//   open    {title?, filters?: [{name, extensions: ["mp3", ...]}], multiple?, directory?, defaultPath?}
//           -> null (cancelled) | path | [paths] when multiple
//   save    {title?, filters?, defaultPath?} -> null | path
//   message {message, title?, kind?: "info"|"warning"|"error", okLabel?} -> null
//   ask     {message, title?, kind?, yesLabel? or okLabel?, noLabel? or cancelLabel?} -> true | false
//   confirm {message, title?, kind?, okLabel?, cancelLabel?} -> true | false

#include <functional>
#include <memory>
#include <string>

#include "framework/service.h"

typedef struct _GtkWindow GtkWindow;

namespace tavu::framework {

// The GtkWindow of a window label (none when it has none); dialogs are made modal to it.
using ParentLookup = std::function<GtkWindow*(const std::string& window_label)>;

std::unique_ptr<Service> make_dialog_service(ParentLookup parent_of);

enum class MessageKind { info, warning, error };

struct MessageBox {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  std::string accept_label = "OK";
  std::optional<std::string> reject_label;  // none: one button only (an alert)
};

// A native message box on the event loop; `done` gets true when the accept button was chosen.
// The framework uses it for the pages' alert() and confirm() too.
void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(bool accepted)> done);

}  // namespace tavu::framework
