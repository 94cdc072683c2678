#include "darezeva/version/version.h"
