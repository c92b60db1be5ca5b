#include "core/log.hpp"

#include "core/ascii.hpp"
#include "core/background_sink.hpp"
#include "core/escape.hpp"
#include "core/stderr_sink.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <shared_mutex>

namespace tarnwick::log {
namespace {

constexpr std::string_view log_target = "tarnwick::log";

// A target matches a directive when the directive's target is a prefix of it
// that ends at a module boundary ("tarnwick::server" covers
// "tarnwick::server::handlers" but not "tarnwick::serverx").
bool target_matches(std::string_view directive, std::string_view target) {
    if (directive.empty()) return true;
    if (!target.starts_with(directive)) return false;
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// Maps by name, not by number: the comparisons in this code need Level to rise from off to trace,
// while spdlog's values rise with severity.
spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::error: return spdlog::level::err;
        case Level::warn: return spdlog::level::warn;
        case Level::info: return spdlog::level::info;
        case Level::debug: return spdlog::level::debug;
        case Level::trace: return spdlog::level::trace;
        case Level::off: break;
    }
    return spdlog::level::off;
}

// Level names as the filter spells them, upper-case and padded, instead of
// spdlog's own ("warning", "critical").
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        // Stays for trace and for any level the switch does not name, such as critical, which
        // to_spdlog never produces.
        std::string_view text = "TRACE";
        switch (msg.level) {
            case spdlog::level::err: text = "ERROR"; break;
            case spdlog::level::warn: text = "WARN "; break;
            case spdlog::level::info: text = "INFO "; break;
            case spdlog::level::debug: text = "DEBUG"; break;
            default: break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    // Cloning a pattern_formatter clones its custom flags too, as WrittenSink does for each
    // thread. The flag has no state, so a new one serves as the copy.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

struct Facade {
    std::shared_mutex mutex;
    Filter filter = Filter::parse("info");
    std::shared_ptr<spdlog::sinks::sink> sink;
    // Repeats filter.max_level() where it can be read without the mutex, so the two must change
    // together; info matches the initial filter.
    std::atomic<Level> max{Level::info};
};

// Never destroyed: threads that are never joined (the server's workers)
// may still log while the process ends, and must not meet a destroyed sink
// or filter.
Facade& facade() {
    static Facade& instance = *new Facade;
    return instance;
}

// "target: message" on the standard error stream, allocating nothing: for a
// record the sink could not take.
void write_unformatted(std::string_view target, std::string_view message) {
    std::fwrite(target.data(), 1, target.size(), stderr);
    std::fwrite(": ", 1, 2, stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace

// A word that is none of the six names gives none, which Filter::parse uses to tell a bare target
// from a bare level.
std::optional<Level> parse_level(std::string_view text) {
    static constexpr std::pair<std::string_view, Level> names[] = {
        {"off", Level::off},   {"error", Level::error}, {"warn", Level::warn},
        {"info", Level::info}, {"debug", Level::debug}, {"trace", Level::trace},
    };
    for (auto [name, level] : names)
        if (ascii::iequals(text, name)) return level;
    return std::nullopt;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::off: return "off";
        case Level::error: return "error";
        case Level::warn: return "warn";
        case Level::info: return "info";
        case Level::debug: return "debug";
        case Level::trace: return "trace";
    }
    return "off";
}

Filter Filter::parse(std::string_view directives) {
    Filter filter;
    // Longest target first; among equal targets the later directive wins,
    // so it goes before those of its length already there.
    auto add = [&filter](Directive directive) {
        auto& list = filter.m_directives;
        const auto at =
            std::ranges::find_if(list, [&](const Directive& d) { return d.target.size() <= directive.target.size(); });
        list.insert(at, std::move(directive));
    };
    std::size_t start = 0;
    while (start <= directives.size()) {
        auto end = directives.find(',', start);
        if (end == std::string_view::npos) end = directives.size();
        std::string item(ascii::trim_blanks(directives.substr(start, end - start)));
        start = end + 1;
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string::npos) {
            // A bare word is a level for every target, or else a target with
            // every level switched on.
            if (auto level = parse_level(item))
                add({"", *level});
            else
                add({item, Level::trace});
            continue;
        }
        std::string target(ascii::trim_blanks(std::string_view(item).substr(0, eq)));
        auto level = parse_level(ascii::trim_blanks(std::string_view(item).substr(eq + 1)));
        if (!level) continue;
        add({std::move(target), *level});
    }
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
    if (level == Level::off) return false;
    // The first match decides alone, which relies on the order parse() leaves. With
    // "debug,net=warn", an info record for net is refused although the bare debug would let it
    // through.
    for (const auto& d : m_directives)
        if (target_matches(d.target, target)) return level <= d.level;
    return false;  // no directive for this target: nothing is written
}

// An upper bound over all targets: a record above it fails for each of them. With no directives it
// is off.
Level Filter::max_level() const {
    Level max = Level::off;
    for (const auto& d : m_directives) max = std::max(max, d.level);
    return max;
}

Style parse_style(std::string_view text) {
    if (ascii::iequals(text, "always")) return Style::always;
    if (ascii::iequals(text, "never")) return Style::never;
    return Style::automatic;
}

void install(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink) {
    auto& f = facade();
    std::unique_lock lock(f.mutex);
    // Relaxed order is enough because no other data is reached through max; whoever passes that
    // test goes on to take the mutex.
    f.max.store(filter.max_level(), std::memory_order_relaxed);
    f.filter = std::move(filter);
    // No write() can be inside the old sink at this point, since each holds the shared lock while
    // it calls the sink.
    f.sink = std::move(sink);
}

std::optional<std::filesystem::path> install_from_env(const std::optional<LogFile>& file) {
    static std::once_flag once;
    static std::optional<std::filesystem::path> written;
    std::call_once(once, [&] {
        const char* directives = std::getenv("TARNWICK_LOG");
        const char* style_text = std::getenv("TARNWICK_LOG_STYLE");
        spdlog::color_mode mode = spdlog::color_mode::automatic;
        switch (parse_style(style_text ? style_text : "")) {
            case Style::always: mode = spdlog::color_mode::always; break;
            case Style::never: mode = spdlog::color_mode::never; break;
            case Style::automatic: break;
        }
        auto line_format = [] {
            auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
            formatter->add_flag<LevelFlag>('L');
            formatter->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %^%L%$ %n] %v");
            return formatter;
        };
        std::shared_ptr<spdlog::sinks::sink> sink = make_stderr_sink(mode);
        sink->set_formatter(line_format());
        std::optional<Error> file_error;
        if (file) {
            if (auto opened = make_log_file_sink(*file)) {
                auto background = std::make_shared<BackgroundSink>(std::move(*opened));
                background->set_formatter(line_format());
                // The two sinks are fixed from here on, so the tee needs no
                // lock of its own; each sink guards itself.
                sink = std::make_shared<spdlog::sinks::dist_sink_st>(
                    std::vector<std::shared_ptr<spdlog::sinks::sink>>{std::move(sink), std::move(background)});
                written = file->path();
            } else {
                file_error = std::move(opened.error());
            }
        }
        install(Filter::parse(directives ? directives : "info"), std::move(sink));
        if (file_error) warn(log_target, "No log file: {}; logging to standard error only", file_error->chain());
    });
    return written;
}

bool enabled(Level level, std::string_view target) {
    auto& f = facade();
    if (level > f.max.load(std::memory_order_relaxed)) return false;  // cheap path for debug/trace
    std::shared_lock lock(f.mutex);
    return f.sink && f.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto& f = facade();
    std::shared_lock lock(f.mutex);
    if (!f.sink) return;
    // Messages carry text from outside (URLs, a page's error messages,
    // folder names): whatever a caller forgot to escape cannot end the
    // line, forge the next one or act on a terminal. Escaped text has no
    // controls left, so escaping it again changes nothing.
    std::string escaped;
    if (std::ranges::any_of(message, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f || byte == 0xC2 ||
                   byte == 0xE2;  // the first bytes escape_controls reads
        })) {
        escaped = escape_controls(message);
        message = escaped;
    }
    spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                 spdlog::string_view_t(message.data(), message.size()));
    // Writing to a closed or absent standard error stream has no effect
    // (the sinks see to that). What can throw is formatting the record or
    // storing it (out of memory): the record then goes out as it came, with
    // no time or level, rather than not at all.
    try {
        f.sink->log(msg);
    } catch (const std::exception&) {
        write_unformatted(target, message);
    }
}

void flush() {
    auto& f = facade();
    std::shared_lock lock(f.mutex);
    if (!f.sink) return;
    try {
        f.sink->flush();
    } catch (const std::exception&) {
        // What the sink could not hand on may still sit in the C stream's
        // buffer, where write_unformatted puts records.
        std::fflush(stderr);
    }
}

}  // namespace tarnwick::log
