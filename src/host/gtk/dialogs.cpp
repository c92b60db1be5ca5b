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

void show_error_now(const std::string& title, const std::string& text) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The text can be selected and copied into a bug report.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* item = labels; item != nullptr; item = item->next)
        if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
    g_list_free(labels);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace tarnwick::host::gtk
