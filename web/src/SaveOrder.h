// Which names of a folder a run takes, and in what order, as the tool lists its folder: the
// names that the save patterns match (savedata/FolderNames.h), all of the first pattern
// first, each pattern's names by name without regard to ASCII case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/FolderNames.h"

namespace web {

inline std::string FoldedAscii(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = ::FoldedAscii(c);
  return folded;
}

// The indices into `names` of the saves, in the run's order.
inline std::vector<std::size_t> SaveOrder(const std::vector<std::string>& names) {
  std::vector<std::size_t> order;
  for (const char* pattern : kSaveFilePatterns) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name == "." || name == "..") continue;
      if (MatchesSavePattern(name, pattern)) found.push_back(i);
    }
    std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
      const std::string fa = FoldedAscii(names[a]), fb = FoldedAscii(names[b]);
      return fa != fb ? fa < fb : names[a] < names[b];
    });
    order.insert(order.end(), found.begin(), found.end());
  }
  return order;
}

}  // namespace web
