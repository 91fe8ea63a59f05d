#pragma once
// What the file system knows a file as, asked of a path an ordinary user may have written (a
// startup entry's program). Windows only.
#include <string_view>

#include "platform/processes.h"

// Opens a full path on a local drive one name at a time, each relative to the folder above it and
// as itself, and refuses a folder on the way that is a link (a junction, a symbolic link, a mount
// point: any name surrogate): an open through one could be steered anywhere, to a share that
// would be handed the caller's credentials among others. "." and ".." are resolved and the dots
// and blanks that end a name dropped first, as the system reads a path; a name with ":" (a
// stream) is refused, and so are a path on a network drive, a share's and a device's.
TFileIdentityResult FileIdentityOfPath(std::u16string_view path);
