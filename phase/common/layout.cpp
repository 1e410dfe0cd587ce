// Placeholder until the layout engine lands.
#include "common/layout.h"

namespace kvq::common {
struct CompiledLayout {
  std::string text;
};
Layout::Layout(std::string_view text) : impl_(std::make_unique<CompiledLayout>()) {
  impl_->text = std::string(text);
}
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;
const std::string& Layout::text() const { return impl_->text; }
}  // namespace kvq::common
