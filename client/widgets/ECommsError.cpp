#include "client/widgets/ECommsError.h"
