/*
 * Keeps owned copies of text lines and walks them with one cursor shared by First and Next.
 * Returned pointers refer to the stored strings, so changing the list can invalidate them.
 */
#include "framework/util/StringList.h"

#include <cstring>

void StringList::Clear()
{
    m_lines.clear();
    m_cursor = NoCursor;
}

void StringList::Add(const char* text)
{
    m_lines.emplace_back(text);
}

void StringList::FromMultiString(const char* buffer)
{
    Clear();
    // The step passes the text and its terminator: "a", "b" and an empty text give two lines.
    for (const char* text = buffer; *text != '\0'; text += std::strlen(text) + 1) {
        m_lines.emplace_back(text);
    }
}

const char* StringList::First()
{
    m_cursor = 0;
    return m_lines.empty() ? nullptr : m_lines.front().c_str();
}

const char* StringList::Next()
{
    if (m_cursor == NoCursor) {
        return First();
    }
    // The cursor stops one past the last line, so further calls keep returning nullptr.
    if (m_cursor < static_cast<Position>(m_lines.size())) {
        ++m_cursor;
    }
    return m_cursor < static_cast<Position>(m_lines.size()) ? m_lines[m_cursor].c_str() : nullptr;
}

const char* StringList::Last() const
{
    return m_lines.empty() ? nullptr : m_lines.back().c_str();
}

void StringList::RemoveLast()
{
    if (!m_lines.empty()) {
        m_lines.pop_back();
    }
}
