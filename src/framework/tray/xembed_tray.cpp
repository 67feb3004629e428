// The XEmbed fallback: a GtkStatusIcon with a GtkMenu, for desktops without a StatusNotifierWatcher.
#include <gtk/gtk.h>

#include <mutex>
#include <optional>
#include <utility>

#include "framework/frame_pacer.h"
#include "framework/gdk_pixbuf.h"
#include "framework/glib_owners.h"
#include "framework/tray/tray_backends.h"
#include "support/fatal.h"

// GtkStatusIcon is deprecated in GTK 3 but remains the way to reach an XEmbed system tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tavu::framework {
namespace {

// GDK numbers the buttons 1 for left, 2 for middle and 3 for right; any other number, such as a
// side button, is reported as left.
MouseButton button_of(guint button) {
  if (button == 2) return MouseButton::middle;
  if (button == 3) return MouseButton::right;
  return MouseButton::left;
}

// The object must be owned by a shared_ptr before any event arrives, as make_xembed_icon does,
// because on_button calls shared_from_this.
class XEmbedIcon : public SystemTrayIcon, public std::enable_shared_from_this<XEmbedIcon> {
 public:
  XEmbedIcon(AppHandle& app, const TrayConfig& config) : app_(app), config_(config) {}

  // Drops the reference that start took with g_object_ref_sink; menu_ is null when start failed
  // before creating it.
  ~XEmbedIcon() override {
    if (menu_) gtk_widget_destroy(menu_);
  }

  // The signal handlers get a raw this pointer, so the object must outlive icon_ and menu_, which
  // it owns.
  Status start() {
    const auto pixbuf = pixbuf_of(config_.icon);
    if (!pixbuf) return make_error("the icon image could not be made into a pixbuf");
    icon_.reset(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    if (!icon_) return make_error("GTK could not create the status icon");
    if (config_.tooltip) gtk_status_icon_set_tooltip_text(icon_.get(), config_.tooltip->c_str());
    menu_ = gtk_menu_new();
    // Sinking the floating reference makes this object the menu's owner, so the menu lives without
    // a parent widget until the destructor.
    g_object_ref_sink(menu_);
    for (std::size_t i = 0; i < config_.menu.size(); ++i) {
      GtkWidget* item = gtk_menu_item_new_with_label(config_.menu[i].text.c_str());
      gtk_widget_set_sensitive(item, config_.menu[i].enabled);
      // The entry's position in config_.menu is stored on the widget so one shared handler can
      // tell which entry fired; the third item carries 2.
      g_object_set_data(G_OBJECT(item), "tavu-menu-index", GSIZE_TO_POINTER(i));
      g_signal_connect(item, "activate", G_CALLBACK(&XEmbedIcon::on_item_activate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(menu_);
    // Press and release go to the same handler, which tells them apart by event type.
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(&XEmbedIcon::on_button), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(&XEmbedIcon::on_button), this);
    return {};
  }

  const std::string& id() const override { return config_.id; }
  AppHandle& app() override { return app_; }
  TrayBackend backend() const override { return TrayBackend::xembed; }
  std::string bus_name() const override { return {}; }

  // May be called from any thread, since it only stores the image under the mutex; a second call
  // before the next frame replaces the first, so only the newest image is shown.
  Status set_icon(const Image& image) override {
    if (!valid_image(image)) return make_error("the tray icon image is not a valid RGBA image");
    {
      std::lock_guard lock(mutex_);
      pending_icon_ = image;
    }
    // GTK is used on the event loop only: the change is applied there, at most once a frame.
    icon_pacer_.request();
    return {};
  }

 private:
  void apply_pending_icon() {
    std::optional<Image> image;
    {
      std::lock_guard lock(mutex_);
      // Swapping empties pending_icon_, so a later tick with nothing new does nothing, and GTK is
      // then called outside the lock.
      image.swap(pending_icon_);
    }
    if (image && icon_) gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf_of(*image).get());
  }

  static void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<XEmbedIcon*>(data);
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "tavu-menu-index"));
    if (!self->config_.on_menu_event) return;
    MenuEvent event{self->config_.menu.at(index).id};
    run_guarded_main([&] { self->config_.on_menu_event(self->app_, event); });
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<XEmbedIcon*>(data);
    TrayIconEvent report;
    // A double click arrives as GDK_2BUTTON_PRESS after two ordinary presses, so it is reported as
    // a double_click whose state is down; each release is a click with state up.
    report.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click : TrayIconEvent::Kind::click;
    report.button = button_of(event->button);
    report.state = event->type == GDK_BUTTON_RELEASE ? MouseButtonState::up : MouseButtonState::down;
    // Holds the icon alive while the callback runs, even if the callback drops the last outside
    // reference to it.
    auto keep = self->shared_from_this();
    if (self->config_.on_icon_event) run_guarded_main([&] { self->config_.on_icon_event(*self, report); });
    // The menu opens only on release: always for the right button, and for the left only when
    // show_menu_on_left_click is set.
    const bool opens_menu = event->type == GDK_BUTTON_RELEASE &&
                            (report.button == MouseButton::right ||
                             (report.button == MouseButton::left && self->config_.show_menu_on_left_click));
    if (opens_menu) gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
    // TRUE stops GTK's own handling of the event.
    return TRUE;
  }

  AppHandle& app_;
  TrayConfig config_;
  GObjectPtr<GtkStatusIcon> icon_;
  GtkWidget* menu_ = nullptr;
  std::mutex mutex_;
  std::optional<Image> pending_icon_;                        // under mutex_
  // Destroyed before mutex_ and pending_icon_, so apply_pending_icon can no longer run once the
  // state it touches is gone.
  FramePacer icon_pacer_{[this] { apply_pending_icon(); }};  // last: destroyed first
};

}  // namespace

Result<std::shared_ptr<SystemTrayIcon>> make_xembed_icon(AppHandle& app, const TrayConfig& config) {
  auto icon = std::make_shared<XEmbedIcon>(app, config);
  // On failure the partly built icon is destroyed here, and its error is passed on.
  if (Status started = icon->start(); !started) return make_error(started.error());
  return std::shared_ptr<SystemTrayIcon>(std::move(icon));
}

}  // namespace tavu::framework

G_GNUC_END_IGNORE_DEPRECATIONS
