// A minimal reader of XML-like text: opening, closing and empty-element tags become a
// tree of nodes; processing instructions are skipped. No attributes, entities or
// comments. Each node keeps its tag text and the raw bytes between its opening and
// closing tag (not zero-terminated).
//
// Descriptors come from bank files on USB sticks and from the DMX line, so a parse
// is bounded: the document size, the nesting depth and the number of nodes. A
// document beyond a bound, or one whose nodes cannot be allocated, gives an empty
// tree rather than a partial one.
#pragma once

#include <cstdint>
#include <memory>

class XmlNode {
public:
    static constexpr int32_t MaxDocumentBytes = 64 * 1024;
    static constexpr int32_t MaxDepth = 16;  // levels of elements below the node parsed
    static constexpr int32_t MaxNodes = 1024;

    // Every link and buffer empty; the tag becomes a copy of the given bytes.
    explicit XmlNode(const char* tag = nullptr, int32_t tagLength = 0);
    // Frees the subtree and both buffers.
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Each replaces the buffer with a copy of the given bytes (none for length 0);
    // false, leaving the field empty, when the copy cannot be made.
    bool setTag(const char* bytes, int32_t length);
    bool setContent(const char* bytes, int32_t length);
    // Takes a buffer of length bytes allocated with new[] as the content.
    void takeContent(std::unique_ptr<char[]> buffer, int32_t length);

    // Builds the subtree of the node from its content; true when at least one child
    // was added at this level.
    static bool parse(XmlNode* node);
    // The first node below root, depth-first in document order, whose tag begins with
    // childName and whose parent's tag begins with parentName (each compared over the
    // given name's length only); none when there is no such node.
    static XmlNode* findChild(XmlNode* root, const char* parentName, int32_t parentNameLength,
                              const char* childName, int32_t childNameLength);
    // Frees every node below the node and the node's own two buffers; false for none.
    static bool freeTree(XmlNode* node);

    XmlNode* parent() const { return m_parent; }
    XmlNode* previousSibling() const { return m_previousSibling; }
    XmlNode* nextSibling() const { return m_nextSibling; }
    XmlNode* firstChild() const { return m_firstChild; }
    const char* content() const { return m_content.get(); }
    int32_t contentLength() const { return m_contentLength; }
    const char* tag() const { return m_tag.get(); }
    int32_t tagLength() const { return m_tagLength; }

private:
    struct Budget;
    static bool parseLevel(XmlNode* node, int32_t depth, Budget& budget);
    XmlNode* appendChild(const char* tag, int32_t tagLength, const char* content, int32_t contentLength,
                         Budget& budget);
    bool tagBeginsWith(const char* name, int32_t nameLength) const;

    XmlNode* m_parent = nullptr;
    XmlNode* m_previousSibling = nullptr;
    XmlNode* m_nextSibling = nullptr;
    XmlNode* m_firstChild = nullptr;
    std::unique_ptr<char[]> m_content;
    int32_t m_contentLength = 0;
    std::unique_ptr<char[]> m_tag;
    int32_t m_tagLength = 0;
};
