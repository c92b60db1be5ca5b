#include "host/gtk/dialogs.hpp"

#include "host/gtk/gobject.hpp"

#include <memory>

namespace tarnwick::host::gtk {
namespace {

GtkWidget* make_question(GtkWindow* parent, const std::string& title, const std::string& text) {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    return dialog;
}

}  // namespace

void ask_yes_no(GtkWindow* parent, const std::string& title, const std::string& text,
                std::function<void(Answer)> done) {
    GtkWidget* dialog = make_question(parent, title, text);
    // Answered once: by the response, or by the destruction of a box that
    // went away unanswered (its parent closed).
    auto answer = std::make_shared<std::function<void(Answer)>>(std::move(done));
    connect<void(GtkDialog*, gint)>(dialog, "response", [answer](GtkDialog* self, gint response) {
        if (auto done_now = std::exchange(*answer, nullptr))
            done_now(response == GTK_RESPONSE_YES ? Answer::yes : Answer::no);
        gtk_widget_destroy(GTK_WIDGET(self));
    });
    connect<void(GtkWidget*)>(dialog, "destroy", [answer](GtkWidget*) {
        if (auto done_now = std::exchange(*answer, nullptr)) done_now(Answer::no);
    });
    gtk_widget_show_all(dialog);
}

Answer ask_yes_no_now(GtkWindow* parent, const std::string& title, const std::string& text) {
    GtkWidget* dialog = make_question(parent, title, text);
    // Our own reference: when the parent closes during the nested loop the
    // box is destroyed with it, and must still be valid to look at here.
    g_object_ptr<GtkWidget> keep(GTK_WIDGET(g_object_ref(dialog)));
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_YES ? Answer::yes : Answer::no;
}

}  // namespace tarnwick::host::gtk
