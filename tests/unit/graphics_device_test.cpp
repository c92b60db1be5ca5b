// Whether the machine has a graphics device to render with, read from a
// device folder laid out as /dev is.

#include "platform/graphics_device.hpp"
#include "e2e/harness.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::platform {
namespace {

struct DeviceCase {
    std::string name;
    std::vector<std::string> files;  // under the device folder
    bool has_device;
};

class GraphicsDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(GraphicsDevice, IsFoundFromTheDeviceFolder) {
    e2e::TempDir dev;
    for (const auto& file : GetParam().files) {
        std::filesystem::create_directories((dev.path() / file).parent_path());
        std::ofstream(dev.path() / file).put('\0');
    }
    EXPECT_EQ(has_graphics_device(dev.path()), GetParam().has_device);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, GraphicsDevice,
    ::testing::Values(DeviceCase{"NoDriFolder", {}, false},
                      // A display controller alone renders nothing: GL would be Mesa's software renderer.
                      DeviceCase{"OnlyADisplayNode", {"dri/card0"}, false},
                      DeviceCase{"ARenderNode", {"dri/card0", "dri/renderD128"}, true},
                      DeviceCase{"NvidiasOwnDriver", {"nvidiactl", "nvidia0"}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick::platform
