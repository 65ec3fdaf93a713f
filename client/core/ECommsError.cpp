#include "client/core/ECommsError.h"
