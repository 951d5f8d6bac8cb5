/*
 * Builds a shell output message from text, cut to fit and terminated; null gives an empty text.
 */
#include "framework/bus/GeneralMsgs.h"

#include <cstring>

ShellOutMsg::ShellOutMsg(const char* text) : ShellOutMsg()
{
    std::memset(m_text, 0, sizeof(m_text));
    if (text != nullptr) {
        std::strncpy(m_text, text, sizeof(m_text) - 1);
    }
}
