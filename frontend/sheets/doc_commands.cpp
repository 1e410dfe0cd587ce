#include "sheets/doc_commands.h"

#include <utility>

namespace kvq::sheets {

namespace {
std::function<ActiveCommandFile()>& provider() {
  static std::function<ActiveCommandFile()> p;
  return p;
}
std::map<int, DocCommandFactory>& registry() {
  static std::map<int, DocCommandFactory> r;
  return r;
}
}  // namespace

void SetActiveCommandFileProvider(std::function<ActiveCommandFile()> p) {
  provider() = std::move(p);
}

ActiveCommandFile ActiveCmdFile() { return provider() ? provider()() : ActiveCommandFile{}; }

model::CKVQDef* ActiveModel() { return ActiveCmdFile().model; }

void RegisterDocCommand(int command_id, DocCommandFactory factory) {
  registry()[command_id] = std::move(factory);
}

const std::map<int, DocCommandFactory>& DocCommands() { return registry(); }

}  // namespace kvq::sheets
