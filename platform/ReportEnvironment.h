// What a run report says of its run: when, on which system, and how its lines end.
#pragma once

#include <string>

namespace platform {

// The local date and time now, in ISO 8601 with the offset from UTC: 2026-12-18T21:25:33+09:00.
std::string LocalTimeNow();
// The system the tool runs on, as its name, release and machine: "Linux 6.1.0 x86_64".
std::string SystemDescription();
// How a report file ends its lines: CR LF on Windows, so that Notepad shows them.
const char* ReportLineEnd();

}  // namespace platform
