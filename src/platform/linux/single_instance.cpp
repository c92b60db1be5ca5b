#include "platform/single_instance.hpp"

#include <gio/gio.h>

#include <memory>
#include <vector>

namespace tarnwick::platform {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct StrvFree {
    void operator()(gchar** strv) const { g_strfreev(strv); }
};

std::unexpected<Error> glib_error(std::string message, GError* error) {
    std::string cause = error ? error->message : "";
    if (error) g_error_free(error);
    return std::unexpected(Error(std::move(message), std::move(cause)));
}

// A GApplication that is registered on the session bus but never run: the
// program's own loop (gtk_main) iterates the default main context, where the
// bus delivers a later copy's command line.
class GioSingleInstance final : public SingleInstance {
public:
    explicit GioSingleInstance(std::string identifier) : m_identifier(std::move(identifier)) {}

    ~GioSingleInstance() override {
        if (m_app && m_handler_id) g_signal_handler_disconnect(m_app.get(), m_handler_id);
    }

    Result<Claim> claim(const Launch& self, Handler on_later_launch) override {
        // GApplication would quietly go on without uniqueness when there is
        // no session bus; asking for the bus first tells why.
        GError* error = nullptr;
        Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!bus) return glib_error("no session bus", error);

        if (!g_application_id_is_valid(m_identifier.c_str())) return std::unexpected(Error("invalid application id"));
        m_app.reset(g_application_new(m_identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
        m_handler = std::move(on_later_launch);
        m_handler_id =
            g_signal_connect(m_app.get(), "command-line", G_CALLBACK(&GioSingleInstance::command_line), this);
        if (!g_application_register(m_app.get(), nullptr, &error))
            return glib_error("cannot register on the session bus", error);
        if (!g_application_get_is_remote(m_app.get())) return Claim::first;

        // Another copy owns the name: hand it this copy's command line. The
        // call returns once the first copy has taken it. With no options of
        // our own, GLib passes every argument through untouched.
        std::vector<std::string> args = self.args;
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int status = g_application_run(m_app.get(), static_cast<int>(args.size()), argv.data());
        if (status != 0) return std::unexpected(Error("the running copy refused the hand-over"));
        return Claim::handed_over;
    }

private:
    static int command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
        auto* self = static_cast<GioSingleInstance*>(data);
        int argc = 0;
        const std::unique_ptr<gchar*, StrvFree> argv(g_application_command_line_get_arguments(command_line, &argc));
        Launch launch;
        if (const gchar* cwd = g_application_command_line_get_cwd(command_line)) launch.cwd = cwd;
        for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv.get()[i]);
        if (self->m_handler) self->m_handler(std::move(launch));
        return 0;
    }

    std::string m_identifier;
    Owned<GApplication> m_app;
    Handler m_handler;
    gulong m_handler_id = 0;
};

}  // namespace

std::unique_ptr<SingleInstance> native_single_instance(std::string identifier) {
    return std::make_unique<GioSingleInstance>(std::move(identifier));
}

}  // namespace tarnwick::platform
