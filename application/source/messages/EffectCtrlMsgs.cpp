#include "messages/EffectCtrlMsgs.h"
