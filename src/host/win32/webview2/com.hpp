#pragma once

// Owning COM pointers, strings the runtime hands out, and handler objects
// made from C++ callables: what the backend and the fake runtime need to
// hold and implement the WebView2 interfaces of webview2.hpp without
// naked AddRef/Release calls.

#include "host/win32/webview2/webview2.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace tarnwick::host::win32::wv2 {

// Holds one reference to a COM object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already holds (an out-pointer).
    [[nodiscard]] static ComPtr adopt(T* ptr) {
        ComPtr p;
        p.m_ptr = ptr;
        return p;
    }
    // Takes a reference of its own (a borrowed pointer, such as Invoke's).
    [[nodiscard]] static ComPtr share(T* ptr) {
        if (ptr) ptr->AddRef();
        return adopt(ptr);
    }

    void reset() {
        if (auto* p = std::exchange(m_ptr, nullptr)) p->Release();
    }
    // For out-parameters: releases what is held and returns where to write.
    [[nodiscard]] T** put() {
        reset();
        return &m_ptr;
    }
    // Gives up the reference to the caller (to hand out through an
    // out-parameter).
    [[nodiscard]] T* detach() { return std::exchange(m_ptr, nullptr); }

    [[nodiscard]] T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // QueryInterface for U; null when the object does not offer it.
    template <class U>
    [[nodiscard]] ComPtr<U> as() const {
        ComPtr<U> out;
        if (m_ptr) m_ptr->QueryInterface(iid_of<U>, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* m_ptr = nullptr;
};

// A string out-parameter the callee fills with CoTaskMemAlloc'ed memory.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { ::CoTaskMemFree(m_text); }

    [[nodiscard]] LPWSTR* put() {
        ::CoTaskMemFree(std::exchange(m_text, nullptr));
        return &m_text;
    }
    [[nodiscard]] std::wstring_view view() const { return m_text ? std::wstring_view(m_text) : std::wstring_view(); }

private:
    LPWSTR m_text = nullptr;
};

// A copy of text in CoTaskMemAlloc'ed memory, to hand out through an LPWSTR*
// out-parameter; null when memory runs out.
[[nodiscard]] inline LPWSTR co_task_copy(std::wstring_view text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!out) return nullptr;
    std::char_traits<wchar_t>::copy(out, text.data(), text.size());
    out[text.size()] = L'\0';
    return out;
}

// IUnknown for an object of the program's own that implements Interface
// (declared with iid_of<Interface>): a reference count, and QueryInterface
// answering IUnknown and Interface. Neither throws across the COM boundary:
// the caller is built with another compiler.
template <class Interface>
class Implements : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, iid_of<IUnknown>) || IsEqualIID(iid, iid_of<Interface>)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    Implements() = default;
    virtual ~Implements() = default;

private:
    std::atomic<ULONG> m_references{1};
};

// A handler object (one of the ...Handler interfaces, whose slot 3 is
// Invoke) that calls a C++ callable with Invoke's arguments. The runtime
// holds it by reference count until it has called it (completion handlers)
// or until the event is removed or the controller closed (event handlers),
// so the callable should hold weak references to what it works on.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class Class, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final : public Implements<Interface> {
public:
    using Function = std::function<HRESULT(Args...)>;

    [[nodiscard]] static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new Handler(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
        try {
            return m_function ? m_function(args...) : S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    explicit Handler(Function function) : m_function(std::move(function)) {}

    Function m_function;
};

// A handler of Interface calling function.
template <class Interface, class F>
[[nodiscard]] ComPtr<Interface> make_handler(F&& function) {
    return Handler<Interface>::make(std::forward<F>(function));
}

}  // namespace tarnwick::host::win32::wv2
