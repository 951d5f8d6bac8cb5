// Fixed-buffer message queues: many senders, one receiver. A buffer belongs to the
// sender from allocate to send and to the receiver from receive to release.
#pragma once

#include "platform/Kernel.h"

namespace rtos {

struct MessageQueueRecord;
using MessageQueue = MessageQueueRecord*;

Error CreateMessageQueue(Value count, Value size, Value flags, MessageQueue* out);
Error CloseMessageQueue(MessageQueue queue);
Error RegisterMessageQueue(MessageQueue queue, const char* name);
Error OpenRegisteredMessageQueue(const char* name, MessageQueue* out);

// Never blocks: ResourceNotAvailable when every buffer is in use (queued, held by a
// sender, or held by the receiver until released).
Error AllocateMessageQueueBuffer(MessageQueue queue, void** buffer);
Error SendOnMessageQueue(MessageQueue queue, void* buffer);
Error ReceiveOnMessageQueue(MessageQueue queue, void** buffer);
Error TimedReceiveOnMessageQueue(MessageQueue queue, void** buffer, const Time* relative);
Error ReleaseMessageQueueBuffer(MessageQueue queue, void* buffer);

Value MessageQueuePending(MessageQueue queue);

}  // namespace rtos
