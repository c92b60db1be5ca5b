#pragma once

// The system's word that the network is back: the network list manager's
// ConnectivityChanged event, through its connection point. The error page
// tries the page again at once then, rather than after its pause.
//
// UI thread only, which must be a COM STA that pumps messages: the events
// arrive there. Not every system offers the events (wine implements them
// only in part): start() then fails, and the page is retried on its timer
// alone.

#include "core/error.hpp"
#include "host/win32/webview2/com.hpp"

#include <windows.h>

#include <ocidl.h>

#include <functional>
#include <memory>

namespace tarnwick::host::win32 {

class NetworkWatch {
    struct Key {
        explicit Key() = default;
    };

public:
    // Calls connected() whenever the system reports a connection again.
    [[nodiscard]] static Result<std::unique_ptr<NetworkWatch>> start(std::function<void()> connected);
    NetworkWatch(Key, wv2::ComPtr<IConnectionPoint> point, DWORD cookie);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

private:
    wv2::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie;
};

}  // namespace tarnwick::host::win32
