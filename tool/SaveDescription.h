// --inspect: what a file holds, as JSON for a maintainer who has a player's save in hand.
// The files are only read: nothing is held, backed up, staged or written, and nothing waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What `bytes` hold: the magic value and version found, what their load comes to, and the
// outline of a save that loads or the place where reading a damaged one stopped.
nlohmann::ordered_json DescribeContent(const std::vector<std::uint8_t>& bytes);

// The JSON text of `description`, in ASCII: a name that is no valid UTF-8 cannot make it
// invalid, and any console shows it as it is.
std::string JsonText(const nlohmann::ordered_json& description);

// Describes each file of `paths` on standard output, in one JSON document. Answers 0 when
// every file loads, 1 otherwise.
int InspectFiles(const std::vector<std::string>& paths);
