#include "desktop/window_state/state_storage.hpp"

#include "desktop/window_state/state_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_dirs.hpp"

namespace tarnwick::desktop::window_state {
namespace {

class FileStateStorage final : public StateStorage {
public:
    FileStateStorage(BaseFolder base, std::string identifier)
        : m_base(std::move(base)), m_identifier(std::move(identifier)) {}

    Result<std::optional<std::string>> load() override {
        auto folder = this->folder();
        if (!folder) return std::unexpected(folder.error());
        const auto file = *folder / state_file_name;
        auto bytes = platform::read_file_bounded(file, state_file_limit);
        if (!bytes) return fail("cannot read " + file.string(), bytes.error());
        return std::move(*bytes);
    }

    Status save(std::string_view bytes) override {
        auto folder = this->folder();
        if (!folder) return std::unexpected(folder.error());
        if (auto created = platform::create_private_dirs(*folder); !created)
            return fail("cannot create " + folder->string(), created.error());
        const auto file = *folder / state_file_name;
        if (auto written = platform::replace_file_atomically(file, bytes); !written)
            return fail("cannot write " + file.string(), written.error());
        return {};
    }

private:
    Result<std::filesystem::path> folder() const {
        auto base = m_base();
        if (!base) return fail("cannot find the per-user folder for the window state", base.error());
        return *base / m_identifier;
    }

    // Must hold a callable: folder() calls it without a test, and an empty std::function throws.
    BaseFolder m_base;
    std::string m_identifier;
};

}  // namespace

std::unique_ptr<StateStorage> file_state_storage(BaseFolder base, std::string identifier) {
    return std::make_unique<FileStateStorage>(std::move(base), std::move(identifier));
}

}  // namespace tarnwick::desktop::window_state
