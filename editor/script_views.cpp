#include "editor/script_views.h"

#include "editor/script_formatters.h"

#include <new>

namespace {

// A formatter of the given kind; none when it cannot be made.
template <class Formatter>
std::unique_ptr<CZQFormater> MakeFormatter() {
  try {
    return std::make_unique<Formatter>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void CZQVBScriptEditView::AllocFormater() { m_pFormater = MakeFormatter<CZQVBScriptFormater>(); }

void CZQJScriptEditView::AllocFormater() { m_pFormater = MakeFormatter<CZQJScriptFormater>(); }
