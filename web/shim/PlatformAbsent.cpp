// The one file step that the core's in-memory load still names: the page hands the load
// the whole save, so the rest of a file is never read. It answers a failure, as a file
// that cannot be read does.
#include "platform/Platform.h"

namespace platform {

Status ReadUpTo(InputFile&, std::vector<std::uint8_t>&, std::size_t) { return Status(Failure{}); }

}  // namespace platform
