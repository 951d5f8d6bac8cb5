#include "messages/ConfMsgs.h"
