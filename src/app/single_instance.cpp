#include "app/single_instance.hpp"

#include "core/escape.hpp"
#include "core/utf8.hpp"
#include "host/context.hpp"

#include <ostream>

namespace tarnwick::app {

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += tarnwick::quoted(items[i]);
    }
    return out + "]";
}

void on_second_instance(const host::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::ostream& out) {
    // The folder is any name the second copy was started in: escaped, so
    // that a line feed or a terminal's escape sequence in it can neither
    // forge the next line nor act on the terminal.
    out << app.context().config.package.product_name << ", " << debug_list(args) << ", " << escape_controls(cwd) << "\n"
        << std::flush;
    // Arguments and folders are bytes; the page's text is UTF-8, and one
    // ill-formed byte would make the whole message unreadable there.
    json::array arg_values;
    for (const auto& a : args) arg_values.emplace_back(to_utf8_lossy(a));
    json::object payload;
    payload["args"] = std::move(arg_values);
    payload["cwd"] = to_utf8_lossy(cwd);
    // The page decides what to do with the event; nothing to do if it cannot be delivered.
    (void)app.emit_all("single-instance", std::move(payload));
}

}  // namespace tarnwick::app
