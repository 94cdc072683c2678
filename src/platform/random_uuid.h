// Random (version 4) UUIDs, for names that must not collide between processes.
#pragma once

#include <string>

namespace platform {

// A fresh random UUID in its usual 36-character text form, lower-case hex
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b). Thread-safe.
std::string randomUuid();

}  // namespace platform
