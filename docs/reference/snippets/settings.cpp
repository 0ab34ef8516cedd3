#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

std::string SettingsFirstSteps() {
  //! [settings]
  // A setting kept from one run to the next, under the current user.
  namespace registry = engine::registry;
  registry::Key key;
  if (registry::CreateKey(registry::Root::CurrentUser, "Software\\MyGame", registry::Access::All, key) !=
      registry::Status::Success)
    return "";
  registry::SetString(key, "Player", "Ada");
  registry::SetDword(key, "Level", 3);
  std::string player;
  std::uint32_t level = 0;
  registry::QueryString(key, "Player", player);  // "Ada"
  registry::QueryDword(key, "Level", level);     // 3
  registry::CloseKey(key);
  //! [settings]
  return player + " " + std::to_string(level);
}

}  // namespace snippets
