// Formatted and free-form reads.
#include "common/layout.h"
#include "common/layout_compiled.h"

namespace kvq::common {

// Both reads return an End status at once, taking nothing from the source and leaving the targets
// unchanged.
ReadResult read_formatted(const Layout&, std::span<const Target>, RecordSource&) {
  return {ReadStatus::End, 0, {}};
}

ReadResult read_free(std::span<const Target>, RecordSource&) { return {ReadStatus::End, 0, {}}; }

}  // namespace kvq::common
