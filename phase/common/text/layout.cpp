// Compiling layout texts and the process-wide cache of compiled layouts.
#include "common/text/layout.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "common/text/layout_compiled.h"
#include "common/text/layout_parse.h"

namespace kvq::common {

namespace {

// The engine's parse handler: builds the compiled layout.
class Builder {
 public:
  explicit Builder(CompiledLayout& out) : out_(out) {}

  // The reference holds only until the next add, since push_back may move the items.
  Item& add(Op op, std::size_t at) {
    out_.items.push_back(Item{op});
    out_.items.back().off = static_cast<std::uint32_t>(at);
    return out_.items.back();
  }
  int count() const { return static_cast<int>(out_.items.size()); }
  // Groups are joined by index, not pointer, so the links survive growth of the vector.
  void link(int open, int close) { out_.items[static_cast<std::size_t>(open)].jump = close; }
  void revert_at(int open) { out_.revert = open; }
  // Appends the text to the shared pool with doubled quotes halved: IT''S quoted by ' is stored as
  // IT'S, giving w = 4. A '\0' quote copies the text unchanged.
  void literal(std::string_view text, char quote, std::size_t at) {
    const std::size_t off = out_.pool.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
      out_.pool.push_back(text[i]);
      if (quote != '\0' && text[i] == quote) ++i;  // a doubled quote is one quote
    }
    Item& it = add(Op::Lit, at);
    // Replaces the text position that add stored, because a Lit item's off is its place in the
    // pool.
    it.off = static_cast<std::uint32_t>(off);
    it.w = static_cast<int>(out_.pool.size() - off);
  }
  [[noreturn]] void fail(const char* what, std::size_t at) const {
    throw LayoutError("layout error: " + std::string(what) + " at position " + std::to_string(at + 1) +
                          " in \"" + out_.text + "\"",
                      at);
  }

  // Needs the final revert index, so it runs after the parse. walk reads revert_has_data at the
  // End item to report values it cannot place instead of reverting.
  void finish() {
    const auto& items = out_.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (is_data(items[i].op)) {
        out_.has_data = true;
        if (static_cast<int>(i) >= out_.revert) out_.revert_has_data = true;
      }
    }
  }

 private:
  CompiledLayout& out_;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// The parser reads the owned copy in impl_, not the caller's view, and a malformed text leaves by
// LayoutError before finish.
Layout::Layout(std::string_view text) : impl_(std::make_unique<CompiledLayout>()) {
  impl_->text = std::string(text);
  Builder b(*impl_);
  LayoutParser<Builder>(impl_->text, b).run();
  b.finish();
}
// Defaulted here because the header only declares CompiledLayout, and unique_ptr needs the
// complete type to delete it.
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;
const std::string& Layout::text() const { return impl_->text; }

const Layout& Layout::cached(std::string_view text) {
  // Never evicted: references handed out stay valid for the whole process.
  static std::mutex mutex;
  // The transparent hash and equality let find take the string_view without building a string.
  static std::unordered_map<std::string, std::unique_ptr<Layout>, TextHash, std::equal_to<>> cache;
  // Held through compilation too, so threads asking for the same new text compile it once.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(text);
  if (it != cache.end()) return *it->second;
  auto layout = std::make_unique<Layout>(text);  // throws before anything is cached
  return *cache.emplace(std::string(text), std::move(layout)).first->second;
}

}  // namespace kvq::common
