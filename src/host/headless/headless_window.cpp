/*
 * Plays a window without a display: setters and getters work on fields under m_mutex, and a batch
 * is written to the record the moment it is delivered. close() and destroy() both end in gone(),
 * which flips m_alive under that mutex; the locked getters and setters answer closed() from then
 * on.
 */
#include "host/headless/headless_window.hpp"

namespace tarnwick::host::headless::detail {
namespace {

Monitor the_monitor() { return Monitor{"headless", {0, 0}, {1920, 1080}, 1.0}; }

}  // namespace

HeadlessWindow::HeadlessWindow(const WindowOptions& options, std::weak_ptr<WindowHost> host, Post post,
                               std::shared_ptr<Record> record)
    : HostedWindow(options, std::move(host)),
      m_url(options.url),
      m_post(std::move(post)),
      m_record(std::move(record)),
      m_title(options.config->title),
      m_size{static_cast<std::uint32_t>(options.config->width), static_cast<std::uint32_t>(options.config->height)},
      m_decorated(options.config->decorations),
      m_visible(options.config->visible) {
    // The page is there from the start, and runs the bridge.
    document_created();
    // Must follow document_created, which clears the token and the live flag that this call sets.
    bridge_ready(document_token);
}

void HeadlessWindow::close() {
    if (!m_alive) return;
    run_close_handlers();
    gone();
}

void HeadlessWindow::destroy() { gone(); }

void HeadlessWindow::gone() {
    if (!m_alive) return;
    auto keep = shared_from_this();  // the host drops its reference below
    {
        std::lock_guard lock(m_mutex);
        m_alive = false;
    }
    // Called with the lock released: m_mutex is not recursive, so a host that asked this window
    // for its state here would deadlock.
    native_window_gone();
}

Status HeadlessWindow::set_inner_size(LogicalSize size) {
    return set(m_size, PhysicalSize{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)});
}

Status HeadlessWindow::set_outer_position(PhysicalPosition position) {
    // A closed window returns here, so its move handlers hear nothing. set() has released the lock
    // before moved_to runs, so a handler may read the position.
    if (auto moved = set(m_position, position); !moved) return moved;
    moved_to(position);
    return {};
}

Result<std::vector<Monitor>> HeadlessWindow::available_monitors() const {
    return locked(std::vector<Monitor>{the_monitor()});
}

Result<std::optional<Monitor>> HeadlessWindow::current_monitor() const {
    return locked(std::optional<Monitor>(the_monitor()));
}

Result<std::optional<Monitor>> HeadlessWindow::primary_monitor() const {
    return locked(std::optional<Monitor>(the_monitor()));
}

Result<Answer> HeadlessWindow::ask_in_place(const std::string& /*title*/, const std::string& /*text*/) {
    return Answer::no;
}

void HeadlessWindow::ask_later(std::string /*title*/, std::string /*text*/, std::function<void(Result<Answer>)> done) {
    m_post(
        [weak = std::weak_ptr(std::static_pointer_cast<HeadlessWindow>(shared_from_this())), done = std::move(done)] {
            auto self = weak.lock();
            // The weak pointer can still lock after gone() while someone else holds the window,
            // hence the check of m_alive.
            if (!self || !self->m_alive) {
                done(closed_before_asking());
                return;
            }
            done(Answer::no);
        });
}

void HeadlessWindow::deliver_batch(std::string text, const std::string& /*document_token*/,
                                   std::function<void(bool)> done) {
    // done is not called, so the outbox is not told of a delivery and the next batch does not
    // leave.
    if (m_stalled) return;  // the page never gets to it
    m_record->page_ran(text, m_label);
    done(true);
}

}  // namespace tarnwick::host::headless::detail
