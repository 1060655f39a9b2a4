// A caller of a file step, built two ways: once using the step's Status, as every caller
// must, and once (SAVEMIGRATE_DROP_STATUS) dropping it, which the build must refuse.
#include <string>
#include <vector>

#include "platform/Queries.h"
#include "platform/Status.h"

bool ListsTheFolder(platform::Environment& env, const std::string& dir);
bool ListsTheFolder(platform::Environment& env, const std::string& dir) {
  std::vector<std::string> names;
#ifdef SAVEMIGRATE_DROP_STATUS
  platform::ListMatching(env, dir, "*", names);
  return true;
#else
  return static_cast<bool>(platform::ListMatching(env, dir, "*", names));
#endif
}
