/*
 * Carries work to the UI thread as window messages. post() puts a task on the heap and sends its
 * address in LPARAM; window_proc takes ownership back and runs it. post_after() keeps its tasks in
 * a map that WM_TIMER looks up by id. close() shuts both ways in before it frees what still waits,
 * so a posted task is freed either by the window procedure or by close().
 */
#include "host/win32/ui_queue.hpp"

#include "core/log.hpp"
#include "host/win32/strings.hpp"

#include <algorithm>
#include <cstdint>

namespace tarnwick::host::win32 {
namespace {

constexpr UINT task_message = WM_APP + 1;
constexpr const wchar_t* queue_class = L"TarnwickUiQueue";
constexpr std::string_view log_target = "tarnwick::host::win32";

using Task = std::function<void()>;

}  // namespace

Result<std::shared_ptr<UiQueue>> UiQueue::create() {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &UiQueue::window_proc;
    window_class.hInstance = module;
    window_class.lpszClassName = queue_class;
    // A second queue in the same process finds the class registered and uses it.
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return last_error("cannot register the UI queue's window class");
    auto queue = std::make_shared<UiQueue>(Key{});
    // A message-only window: never shown, not enumerated, yet it gets
    // posted messages and hot keys.
    queue->m_window = ::CreateWindowExW(0, queue_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (!queue->m_window) return last_error("cannot create the UI queue's window");
    ::SetWindowLongPtrW(queue->m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
    return queue;
}

UiQueue::UiQueue(Key) {}

UiQueue::~UiQueue() {
    // Only the UI thread may destroy the window; elsewhere it goes with the
    // thread.
    if (is_ui_thread()) close();
}

void UiQueue::post(std::function<void()> task) {
    auto owned = std::make_unique<Task>(std::move(task));
    {
        // close() takes the window under this same mutex, so a message is either posted before
        // that and drained there, or refused here. On a refusal the lock is released before owned
        // is destroyed, so the task's captures die with the mutex free.
        std::lock_guard lock(m_mutex);
        if (!m_open || !m_window) return;
        if (!::PostMessageW(m_window, task_message, 0, reinterpret_cast<LPARAM>(owned.get()))) return;
    }
    // The task may already have run and been freed; release() only forgets the address.
    owned.release();  // the window procedure takes it back
}

void UiQueue::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!m_open || !m_window || !task) return;
    // Ids count up from 1 and are not used again. The clamp turns 0 ms into 10, leaves 50 alone,
    // and stops a huge delay from wrapping in the cast.
    const UINT_PTR id = ++m_next_timer;
    // USER_TIMER_MINIMUM (10 ms) is the shortest the system waits anyway.
    const auto wait = static_cast<UINT>(std::clamp<std::int64_t>(delay.count(), USER_TIMER_MINIMUM, 0x7FFFFFFF));
    if (!::SetTimer(m_window, id, wait, nullptr)) {
        log::error(log_target, "cannot set a timer on the UI thread: a task runs at once instead");
        post(std::move(task));
        return;
    }
    // Storing it after SetTimer is in time: WM_TIMER comes through this thread's own message loop.
    m_timed.emplace(id, std::move(task));
}

void UiQueue::close() {
    HWND window = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) return;
        m_open = false;
        window = std::exchange(m_window, nullptr);
    }
    // The mutex is free from here on: a destroyed capture may call post(), which locks it.
    if (!window) return;
    for (const auto& [id, task] : m_timed) ::KillTimer(window, id);
    m_timed.clear();
    // Tasks still queued are destroyed unrun: their captures may hold what
    // is being torn down.
    MSG message{};
    while (::PeekMessageW(&message, window, task_message, task_message, PM_REMOVE))
        std::unique_ptr<Task> drop(reinterpret_cast<Task*>(message.lParam));
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window);
}

LRESULT CALLBACK UiQueue::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until create() has stored the pointer, so messages sent during CreateWindowExW go to
    // DefWindowProcW.
    auto* self = reinterpret_cast<UiQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == task_message) {
        std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
        if (!self || !task || !*task) return 0;
        // An exception must not unwind through the system's dispatcher.
        try {
            (*task)();
        } catch (const std::exception& e) {
            log::error(log_target, "a task on the UI thread failed: {}", e.what());
        }
        return 0;
    }
    if (message == WM_TIMER && self) {
        auto timed = self->m_timed.find(static_cast<UINT_PTR>(wparam));
        if (timed != self->m_timed.end()) {
            // Windows' timers repeat: each of these runs once.
            ::KillTimer(window, timed->first);
            // Moved out and erased first, because the task may call post_after() or close(), which
            // change the map.
            Task task = std::move(timed->second);
            self->m_timed.erase(timed);
            try {
                task();
            } catch (const std::exception& e) {
                log::error(log_target, "a task on the UI thread failed: {}", e.what());
            }
            return 0;
        }
    }
    if (self && self->m_other && self->m_other(message, wparam, lparam)) return 0;
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tarnwick::host::win32
