/*
 * Selects personality 1 together with a four-ray option, without posting.
 */
#include "messages/ConfMsgs.h"

void ComDmxConfMsg::setFourRay(uint32_t value)
{
    m_mode = 1;
    m_dmxFourRay = static_cast<int32_t>(value);
}
