#include "host/win32/network_watch.hpp"

#include "host/win32/strings.hpp"

#include <netlistmgr.h>

// The sink's interface, as wv2::Implements knows interfaces (mingw's
// IID_INetworkListManagerEvents is no constant expression).
template <>
inline constexpr IID tarnwick::host::win32::wv2::iid_of<INetworkListManagerEvents> =
    tarnwick::host::win32::wv2::parse_iid("dcb00001-570f-4a9b-8d69-199fdba5723b");

namespace tarnwick::host::win32 {
namespace {

using wv2::ComPtr;

// The event sink the connection point calls. It holds the callback alone,
// so the manager may keep it a while after Unadvise without harm.
class ConnectivitySink final : public wv2::Implements<INetworkListManagerEvents> {
public:
    explicit ConnectivitySink(std::function<void()> connected) : m_connected(std::move(connected)) {}

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) noexcept override {
        // Any connection counts: the page may be on the local network.
        if (connectivity == NLM_CONNECTIVITY_DISCONNECTED || !m_connected) return S_OK;
        try {
            m_connected();
        } catch (...) {
            return E_FAIL;
        }
        return S_OK;
    }

private:
    std::function<void()> m_connected;
};

Status check(HRESULT result, std::string what) {
    if (SUCCEEDED(result)) return {};
    return win32_error(std::move(what), static_cast<DWORD>(result));
}

}  // namespace

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(std::function<void()> connected) {
    ComPtr<INetworkListManager> manager;
    if (auto made = check(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                             reinterpret_cast<void**>(manager.put())),
                          "the network list manager is not there");
        !made)
        return std::unexpected(made.error());
    ComPtr<IConnectionPointContainer> container;
    if (auto asked =
            check(manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.put())),
                  "the network list manager has no events");
        !asked)
        return std::unexpected(asked.error());
    ComPtr<IConnectionPoint> point;
    if (auto found = check(container->FindConnectionPoint(IID_INetworkListManagerEvents, point.put()),
                           "the network list manager has no connectivity events");
        !found)
        return std::unexpected(found.error());
    auto sink = ComPtr<ConnectivitySink>::adopt(new ConnectivitySink(std::move(connected)));
    DWORD cookie = 0;
    if (auto advised = check(point->Advise(sink.get(), &cookie), "cannot follow the network's connectivity"); !advised)
        return std::unexpected(advised.error());
    return std::make_unique<NetworkWatch>(Key{}, std::move(point), cookie);
}

NetworkWatch::NetworkWatch(Key, ComPtr<IConnectionPoint> point, DWORD cookie)
    : m_point(std::move(point)), m_cookie(cookie) {}

NetworkWatch::~NetworkWatch() { m_point->Unadvise(m_cookie); }

}  // namespace tarnwick::host::win32
