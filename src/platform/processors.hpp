#pragma once

// How many processors this process may run on, one implementation per OS
// (linux/processors.cpp, windows/processors.cpp). The local endpoint starts
// one worker per processor; a process that a user's `taskset`, a
// container's CPU set or a job object keeps to fewer processors than the
// machine has would otherwise start workers that only take turns on them.

namespace tarnwick::platform {

// The processors of this process's affinity mask (Linux: the calling
// thread's, which a thread inherits from the one that made it); the
// machine's logical processors where the mask cannot be read or does not
// cover them all (Windows with more than one processor group); 0 when
// neither is known.
[[nodiscard]] unsigned usable_processors();

}  // namespace tarnwick::platform
