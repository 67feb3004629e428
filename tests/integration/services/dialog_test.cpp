// The dialog service's GTK dialogs under Xvfb: found among the toplevel windows and answered
// through their buttons, as a user would.
#include "framework/services/dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>

#include "support/process.h"
#include "support/test_environment.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

using testing::wait_until;

// What the service's reply callback delivered: its ok flag, and its text parsed as JSON.
struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// Each test owns a shown GTK window that the service resolves under the label "main". Tests start
// an operation, find the resulting dialog among the toplevels, and answer it by clicking a
// labelled button or emitting a response. Nothing else runs the default main context, so every
// wait pumps it from the test thread.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file chooser saves its settings; keep them in memory rather than in the bus's dconf.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // gtk_init_check fails without a display. The ASSERT then returns from SetUp before any window
    // is made.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(GTK_WIDGET(parent_));
    // Only "main" resolves to a parent; any other label gets nullptr. That is why dialogs started
    // here are transient for parent_, as checked in the first test.
    service_ = make_dialog_service([this](const std::string& label) { return label == "main" ? parent_ : nullptr; });
  }
  void TearDown() override { gtk_widget_destroy(GTK_WIDGET(parent_)); }

  // Clears the previous answer so a test that starts several dialogs waits for a fresh reply each
  // time. The call must be accepted by handle. The reply text is parsed as JSON inside the
  // callback.
  void start(const std::string& operation, nlohmann::json args) {
    answer_.reset();
    ASSERT_TRUE(
        service_->handle(ServiceCall{"dialog", operation, std::move(args), "main"}, [this](bool ok, std::string json) {
          answer_ = Answer{ok, nlohmann::json::parse(json)};
        }));
  }

  // On each poll, first drains every pending event without blocking, then checks the condition.
  // Without the pumping, dialogs would never map and replies would never arrive. Returns
  // wait_until's verdict, false on timeout.
  bool pump_until(const std::function<bool()>& condition) {
    return wait_until([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  // Polls the toplevels for a mapped window of `type`; the last match in the list wins. Returns
  // nullptr on timeout. The cast is unchecked, so `Type` must match `type`.
  template <class Type>
  Type* wait_for_dialog(GType type) {
    GtkWidget* found = nullptr;
    pump_until([&] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* t = toplevels; t; t = t->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(t->data, type) && gtk_widget_get_mapped(GTK_WIDGET(t->data)))
          found = GTK_WIDGET(t->data);
      g_list_free(toplevels);
      return found != nullptr;
    });
    return reinterpret_cast<Type*>(found);
  }

  // Depth-first walk through containers, keeping only buttons that have a label. The result
  // follows child order, so label lists come out in layout order, such as {"Cancel", "Update"}.
  static void collect_buttons(GtkWidget* widget, std::vector<GtkButton*>& buttons) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) buttons.push_back(GTK_BUTTON(widget));
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) collect_buttons(GTK_WIDGET(c->data), buttons);
    g_list_free(children);
  }
  static std::vector<GtkButton*> buttons_of(GtkDialog* dialog) {
    std::vector<GtkButton*> buttons;
    collect_buttons(GTK_WIDGET(dialog), buttons);
    return buttons;
  }
  static std::vector<std::string> labels_of(GtkDialog* dialog) {
    std::vector<std::string> labels;
    for (auto* b : buttons_of(dialog)) labels.push_back(gtk_button_get_label(b));
    return labels;
  }
  // Clicks the first button with this label. If none matches, it records a failure and returns,
  // and the test's following pump_until then times out.
  static void click(GtkDialog* dialog, const std::string& label) {
    for (auto* b : buttons_of(dialog))
      if (label == gtk_button_get_label(b)) return gtk_button_clicked(b);
    ADD_FAILURE() << "no button " << label;
  }

  testing::TestEnvironment env_;
  GtkWindow* parent_ = nullptr;
  std::unique_ptr<Service> service_;
  std::optional<Answer> answer_;
};

TEST_F(DialogTest, AskShowsTheMessageWithItsLabelsAndAnswersTheChoice) {
  struct Case {
    std::string button;
    bool answer;
  };
  // The fixture is reused for both choices: "Update" must answer true and "Cancel" false. Both
  // replies are ok; only the value differs.
  for (const auto& c : {Case{"Update", true}, Case{"Cancel", false}}) {
    start("ask", {{"message", "Update to 0.2.0 is available!"},
                  {"title", "Update Available"},
                  {"kind", "info"},
                  {"okLabel", "Update"},
                  {"cancelLabel", "Cancel"}});
    auto* dialog = wait_for_dialog<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Update Available");
    gchar* text = nullptr;
    GtkMessageType type{};
    g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
    EXPECT_STREQ(text, "Update to 0.2.0 is available!");
    EXPECT_EQ(type, GTK_MESSAGE_INFO);
    g_free(text);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), parent_);
    EXPECT_EQ(labels_of(GTK_DIALOG(dialog)), (std::vector<std::string>{"Cancel", "Update"}));
    // No reply before the click shows that the service answers only after the user acts.
    EXPECT_FALSE(answer_.has_value()) << "the answer waits for the user";
    click(GTK_DIALOG(dialog), c.button);
    ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
    EXPECT_TRUE(answer_->ok);
    EXPECT_EQ(answer_->value, c.answer) << c.button;
  }
}

TEST_F(DialogTest, MessageHasOneButtonAndAnswersNull) {
  start("message", {{"message", "Failed to check for updates: offline"}, {"title", "Error"}, {"kind", "error"}});
  auto* dialog = wait_for_dialog<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  GtkMessageType type{};
  g_object_get(dialog, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(labels_of(GTK_DIALOG(dialog)), std::vector<std::string>{"OK"});
  click(GTK_DIALOG(dialog), "OK");
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  // A message box answers JSON null after its single OK.
  EXPECT_EQ(answer_->value, nullptr);
}

TEST_F(DialogTest, AskTakesYesAndNoLabelsToo) {
  // Labels given as yesLabel and noLabel name the buttons, with the "no" button first.
  start("ask", {{"message", "Go?"}, {"yesLabel", "Go"}, {"noLabel", "Stay"}});
  auto* dialog = wait_for_dialog<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(labels_of(GTK_DIALOG(dialog)), (std::vector<std::string>{"Stay", "Go"}));
  click(GTK_DIALOG(dialog), "Stay");
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  EXPECT_EQ(answer_->value, false);
}

TEST_F(DialogTest, ClosingAConfirmBoxAnswersNo) {
  start("confirm", {{"message", "Sure?"}});
  auto* dialog = wait_for_dialog<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(labels_of(GTK_DIALOG(dialog)), (std::vector<std::string>{"Cancel", "OK"}));
  // A delete-event response, as when the window is closed, answers false, the same as cancelling.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  EXPECT_EQ(answer_->value, false);
}

TEST_F(DialogTest, OpenOffersTheFiltersAndAnswersTheChosenFile) {
  testing::TempDir dir;
  const auto sound = dir.path() / "click.wav";
  // The file must exist for the chooser to select it.
  testing::write_file(sound, "RIFF");
  start("open", {{"options",
                  {{"multiple", false},
                   {"directory", false},
                   {"filters", {{{"name", "Audio"}, {"extensions", {"mp3", "wav", "ogg"}}}}}}}});
  auto* chooser = wait_for_dialog<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(chooser, nullptr);
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Audio");
  g_slist_free(filters);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));

  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), sound.c_str());
  // Selection in the chooser is not immediate, so this waits until the chooser reports the file
  // before accepting. The accepted reply then carries that file's full path.
  ASSERT_TRUE(pump_until([&] {
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool selected = chosen && sound == chosen;
    g_free(chosen);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  EXPECT_TRUE(answer_->ok);
  EXPECT_EQ(answer_->value, sound.string());
}

TEST_F(DialogTest, CancellingTheFileDialogAnswersNull) {
  start("open", nlohmann::json::object());
  auto* chooser = wait_for_dialog<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(chooser, nullptr);
  // Cancelling is not an error: the reply is ok with a null value.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  EXPECT_TRUE(answer_->ok);
  EXPECT_EQ(answer_->value, nullptr);
}

TEST_F(DialogTest, TheNativeAlertBoxReportsItsAnswer) {
  std::optional<bool> accepted;
  // Calls the native message box directly, without the service; its callback receives whether the
  // box was accepted.
  show_message_box(parent_, MessageBox{"Tavu", "Saved.", MessageKind::warning, "OK", std::nullopt},
                   [&](bool a) { accepted = a; });
  auto* dialog = wait_for_dialog<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  click(GTK_DIALOG(dialog), "OK");
  ASSERT_TRUE(pump_until([&] { return accepted.has_value(); }));
  EXPECT_TRUE(*accepted);
}

}  // namespace
}  // namespace tavu::framework
