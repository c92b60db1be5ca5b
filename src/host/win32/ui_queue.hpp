#pragma once

// The one meeting point of other threads and the Win32 UI thread: tasks
// posted as messages to a message-only window that the UI thread owns.
// PostMessageW never waits for the UI thread, so the I/O side never blocks
// on it; tasks run from the thread's message loop (also from the modal loops
// of message boxes and menus) in the order they were posted, and always
// after the posting call has returned.

#include "core/error.hpp"

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tarnwick::host::win32 {

class UiQueue {
    struct Key {
        explicit Key() = default;
    };

public:
    // Call on the UI thread, which must run a message loop for tasks to run.
    [[nodiscard]] static Result<std::shared_ptr<UiQueue>> create();
    explicit UiQueue(Key);
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    // Any thread. Runs task on the UI thread later; a task posted after
    // close() is dropped (destroyed without running, on the posting thread).
    void post(std::function<void()> task);

    // UI thread. Runs task from the message loop no sooner than delay from
    // now, on a system timer (whose step is about 16 ms); close() drops it
    // unrun. Timers come after every posted message, so they never keep the
    // loop from its end.
    void post_after(std::chrono::milliseconds delay, std::function<void()> task);

    // Any thread: whether the caller is the UI thread.
    [[nodiscard]] bool is_ui_thread() const { return ::GetCurrentThreadId() == m_thread; }

    // UI thread: messages other than tasks that reach the queue's window,
    // such as WM_HOTKEY for shortcuts registered on window(). The handler
    // answers whether it took the message.
    void on_message(std::function<bool(UINT message, WPARAM wparam, LPARAM lparam)> handler) {
        m_other = std::move(handler);
    }
    [[nodiscard]] HWND window() const { return m_window; }

    // UI thread: drops the tasks still waiting and refuses new ones.
    void close();

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    DWORD m_thread = ::GetCurrentThreadId();
    HWND m_window = nullptr;
    std::mutex m_mutex;  // guards m_window against close() while posting
    bool m_open = true;
    std::function<bool(UINT, WPARAM, LPARAM)> m_other;
    std::map<UINT_PTR, std::function<void()>> m_timed;  // UI thread: post_after's tasks by timer id
    UINT_PTR m_next_timer = 0;
};

}  // namespace tarnwick::host::win32
