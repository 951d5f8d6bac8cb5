// Text lines with a read cursor: how messages travel in their text form.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class StringList {
public:
    // A saved read position (setAsFormat puts it back for every streamer).
    using Position = std::ptrdiff_t;

    void Clear();
    void Add(const char* text);
    void Add(const std::string& text) { Add(text.c_str()); }
    // Replaces the content by the zero-terminated texts of a buffer ended by an empty text.
    void FromMultiString(const char* buffer);

    // The text at the cursor, or nullptr. Next without a cursor starts at the first line.
    const char* First();
    const char* Next();
    const char* Last() const;
    void RemoveLast();

    std::size_t Count() const { return m_lines.size(); }
    const char* At(std::size_t index) const { return m_lines[index].c_str(); }

    Position position() const { return m_cursor; }
    void setPosition(Position position) { m_cursor = position; }

private:
    static constexpr Position NoCursor = -1;

    std::vector<std::string> m_lines;
    Position m_cursor = NoCursor;
};
