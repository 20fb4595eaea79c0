// How many threads the machine lends this process. Any thread may ask at any time.
#pragma once

namespace workers {

// The processors this process may run on (its affinity mask), at least 1.
unsigned availableProcessors();

}  // namespace workers
