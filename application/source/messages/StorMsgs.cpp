#include "messages/StorMsgs.h"
