#pragma once

// The "single-instance" facility: one running copy per user. When the
// facility starts in a copy that is not the first, it hands this copy's
// arguments and working folder to the first and the start ends there with
// status 0, before any window exists. In the first copy, each later copy's
// launch reaches the callback on the UI thread. Where uniqueness cannot be
// had (no session bus), one warning is logged and the program runs as an
// ordinary copy. The page has no commands here.

#include "host/facility.hpp"
#include "platform/single_instance.hpp"

#include <functional>
#include <memory>

namespace tarnwick::desktop::single_instance {

using Callback = std::function<void(const host::AppHandle& app, const platform::Launch& launch)>;

[[nodiscard]] std::unique_ptr<host::Facility> single_instance_facility(
    std::unique_ptr<platform::SingleInstance> instance, platform::Launch self, Callback callback);

}  // namespace tarnwick::desktop::single_instance
