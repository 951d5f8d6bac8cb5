/*
 * Builds a tree of nodes from tagged text, searches it and frees it. Parsing scans a node's
 * content for tags, gives each child its own copy of the tag and of the enclosed bytes, and then
 * parses that copy in turn. One budget is shared by the whole recursion; once it is exceeded, the
 * levels unwind and the top call removes everything it added. Each node owns its children, so
 * deleting a node deletes its subtree.
 */
#include "framework/util/XmlNode.h"

#include <cstring>
#include <new>

namespace {

// Longest tag text taken while parsing, and while searching a closing tag.
constexpr int32_t ParseTagCapacity = 256;
constexpr int32_t SearchTagCapacity = 1024;

struct Tag {
    const char* text;  // the bytes after the last "<" before ">"
    int32_t length;
    int32_t after;  // position just after the ">"
};

// Finds the next tag from start. A "<" inside a tag starts the collection again; a
// tag of capacity bytes or more, or one that the content ends in, gives false.
bool nextTag(const char* content, int32_t length, int32_t start, int32_t capacity, Tag& tag)
{
    int32_t position = start;
    while (position < length && content[position] != '<') {
        ++position;
    }
    // Covers both no "<" at all and a "<" as the last byte, which leaves no room for a tag. Empty
    // content also ends here, before any byte is read.
    if (position >= length - 1) {
        return false;
    }
    int32_t begin = position + 1;
    int32_t collected = 0;
    for (position = begin; position < length; ++position) {
        const char byte = content[position];
        if (byte == '>') {
            tag = Tag{content + begin, collected, position + 1};
            return true;
        }
        // For "<a <b>" the tag found is therefore "b".
        if (byte == '<') {
            begin = position + 1;
            collected = 0;
            continue;
        }
        // With capacity 256 the longest accepted tag has 255 bytes.
        if (collected == capacity - 1) {
            return false;
        }
        ++collected;
    }
    return false;
}

enum class TagKind { Opening, EmptyElement, Skipped };

// Closing tags, tags framed by slashes, processing instructions and empty tags ("<>")
// are skipped.
TagKind kindOf(const Tag& tag)
{
    if (tag.length == 0) {
        return TagKind::Skipped;
    }
    const char first = tag.text[0];
    const char last = tag.text[tag.length - 1];
    if (first == '/' || (first == '?' && last == '?')) {
        return TagKind::Skipped;
    }
    // The trailing slash remains part of the tag text, so "<br/>" is stored as "br/".
    return last == '/' ? TagKind::EmptyElement : TagKind::Opening;
}

// The first closing tag of the opening tag text from position from; there is no
// nesting count, so an inner element of the same name closes the outer one.
bool findClosingTag(const char* content, int32_t length, int32_t from, const Tag& opening, Tag& closing)
{
    int32_t position = from;
    while (nextTag(content, length, position, SearchTagCapacity, closing)) {
        // The closing tag must be a slash plus the complete opening text; comparing the lengths
        // first keeps memcmp within the closing tag.
        if (closing.length == opening.length + 1 && closing.text[0] == '/' &&
            std::memcmp(closing.text + 1, opening.text, static_cast<size_t>(opening.length)) == 0) {
            return true;
        }
        position = closing.after;
    }
    return false;
}

bool copyBytes(std::unique_ptr<char[]>& field, int32_t& fieldLength, const char* bytes, int32_t length)
{
    // The old bytes are released first, so a failed copy leaves the field empty, and the source
    // must not point into the field itself. The stored bytes have no terminator; they are valid
    // only together with their length.
    field.reset();
    fieldLength = 0;
    if (length == 0) {
        return true;
    }
    if (length < 0 || bytes == nullptr) {
        return false;
    }
    field.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
    if (!field) {
        return false;
    }
    std::memcpy(field.get(), bytes, static_cast<size_t>(length));
    fieldLength = length;
    return true;
}

}  // namespace

// Limits for one parse call, passed by reference through every level. The exceeded flag also
// reports failed allocations and tells the callers to stop and roll back.
struct XmlNode::Budget {
    int32_t nodesLeft;
    bool exceeded;
};

XmlNode::XmlNode(const char* tag, int32_t tagLength)
{
    if (tag != nullptr) {
        // The result is dropped: if the copy fails, the node simply has an empty tag.
        setTag(tag, tagLength);
    }
}

XmlNode::~XmlNode()
{
    freeTree(this);
}

bool XmlNode::setTag(const char* bytes, int32_t length)
{
    return copyBytes(m_tag, m_tagLength, bytes, length);
}

bool XmlNode::setContent(const char* bytes, int32_t length)
{
    return copyBytes(m_content, m_contentLength, bytes, length);
}

void XmlNode::takeContent(std::unique_ptr<char[]> buffer, int32_t length)
{
    m_content = std::move(buffer);
    // A null buffer or a negative length gives length 0, so the length never promises bytes that
    // are not there.
    m_contentLength = m_content && length > 0 ? length : 0;
}

bool XmlNode::parse(XmlNode* node)
{
    if (node == nullptr || node->m_contentLength > MaxDocumentBytes) {
        return false;
    }
    // Children from before the call are kept. Remembering the last of them marks where the new
    // ones begin, should they have to be removed.
    XmlNode* lastBefore = node->m_firstChild;
    while (lastBefore != nullptr && lastBefore->m_nextSibling != nullptr) {
        lastBefore = lastBefore->m_nextSibling;
    }
    Budget budget{MaxNodes, false};
    const bool added = parseLevel(node, 1, budget);
    if (!budget.exceeded) {
        // Malformed text does not set the budget flag: the scan of that level ends, and the
        // children already added stay.
        return added;
    }
    // Drop what this parse added: a document beyond the bounds yields nothing.
    XmlNode* child = lastBefore != nullptr ? lastBefore->m_nextSibling : node->m_firstChild;
    while (child != nullptr) {
        // The link must be read before the delete, which frees the child together with its subtree
        // but not its siblings.
        XmlNode* next = child->m_nextSibling;
        delete child;
        child = next;
    }
    if (lastBefore != nullptr) {
        lastBefore->m_nextSibling = nullptr;
    } else {
        node->m_firstChild = nullptr;
    }
    return false;
}

bool XmlNode::parseLevel(XmlNode* node, int32_t depth, Budget& budget)
{
    const char* content = node->m_content.get();
    const int32_t length = node->m_contentLength;
    bool added = false;
    int32_t position = 0;
    Tag tag{};
    while (nextTag(content, length, position, ParseTagCapacity, tag)) {
        const TagKind kind = kindOf(tag);
        if (kind == TagKind::Skipped) {
            position = tag.after;
            continue;
        }
        // Checked only when a real tag turns up, so plain text inside a node at the deepest
        // permitted level is still accepted.
        if (depth > MaxDepth) {
            budget.exceeded = true;
            return added;
        }
        if (kind == TagKind::EmptyElement) {
            // A null result means that appendChild has set the exceeded flag, so returning here
            // leads to the rollback in parse.
            if (node->appendChild(tag.text, tag.length, nullptr, 0, budget) == nullptr) {
                return added;
            }
            added = true;
            position = tag.after;
            continue;
        }
        Tag closing{};
        if (!findClosingTag(content, length, tag.after, tag, closing)) {
            return added;
        }
        // Takes the closing tag, its name plus "</" and ">", off the end. For "<a>xy</a>" the
        // closing tag ends at 9 and the content starts at 3: 9 - (1 + 3) - 3 = 2 bytes.
        const int32_t childLength = closing.after - (tag.length + 3) - tag.after;
        XmlNode* child = node->appendChild(tag.text, tag.length, content + tag.after, childLength, budget);
        if (child == nullptr) {
            return added;
        }
        added = true;
        if (childLength > 0) {
            // The result is ignored because a child without tags is a valid leaf holding text;
            // only the budget decides whether to go on.
            parseLevel(child, depth + 1, budget);
            if (budget.exceeded) {
                return added;
            }
        }
        // Continues behind the closing tag, so the tags inside the child are not added to this
        // level as well.
        position = closing.after;
    }
    return added;
}

XmlNode* XmlNode::appendChild(const char* tag, int32_t tagLength, const char* content, int32_t contentLength,
                              Budget& budget)
{
    if (budget.nodesLeft == 0) {
        budget.exceeded = true;
        return nullptr;
    }
    XmlNode* child = new (std::nothrow) XmlNode();
    if (child == nullptr || !child->setTag(tag, tagLength) || !child->setContent(content, contentLength)) {
        // The child is not linked yet, so deleting it leaves the tree untouched; a null pointer is
        // harmless here.
        delete child;
        budget.exceeded = true;
        return nullptr;
    }
    --budget.nodesLeft;
    child->m_parent = this;
    if (m_firstChild == nullptr) {
        m_firstChild = child;
    } else {
        // The walk to the end keeps children in document order, which the rollback in parse relies
        // on: new nodes always follow the old ones.
        XmlNode* last = m_firstChild;
        while (last->m_nextSibling != nullptr) {
            last = last->m_nextSibling;
        }
        last->m_nextSibling = child;
        child->m_previousSibling = last;
    }
    return child;
}

bool XmlNode::tagBeginsWith(const char* name, int32_t nameLength) const
{
    if (nameLength < 0 || m_tagLength < nameLength) {
        return false;
    }
    // A prefix is enough: "item" matches the tag "item id". An empty name matches every tag and
    // skips memcmp, as the tag pointer may be null.
    return nameLength == 0 || std::memcmp(m_tag.get(), name, static_cast<size_t>(nameLength)) == 0;
}

XmlNode* XmlNode::findChild(XmlNode* root, const char* parentName, int32_t parentNameLength, const char* childName,
                            int32_t childNameLength)
{
    if (root == nullptr) {
        return nullptr;
    }
    // Visits the descendants depth first in document order; the root itself is never returned, but
    // it can serve as the matching parent. Only the direct parent is tested, not more distant
    // ancestors.
    XmlNode* node = root->m_firstChild;
    while (node != nullptr) {
        if (node->tagBeginsWith(childName, childNameLength) &&
            node->m_parent->tagBeginsWith(parentName, parentNameLength)) {
            return node;
        }
        if (node->m_firstChild != nullptr) {
            node = node->m_firstChild;
            continue;
        }
        // After a leaf, climbs to the nearest ancestor that still has a next sibling. Stopping at
        // the root keeps the search out of the root's own siblings.
        while (node != root && node->m_nextSibling == nullptr) {
            node = node->m_parent;
        }
        if (node == root) {
            return nullptr;
        }
        node = node->m_nextSibling;
    }
    return nullptr;
}

bool XmlNode::freeTree(XmlNode* node)
{
    if (node == nullptr) {
        return false;
    }
    XmlNode* child = node->m_firstChild;
    node->m_firstChild = nullptr;
    while (child != nullptr) {
        XmlNode* next = child->m_nextSibling;
        // The destructor calls freeTree for the child, so the recursion goes as deep as the tree.
        // The node passed in is only emptied, not deleted, and keeps its place among its siblings.
        delete child;
        child = next;
    }
    node->m_content.reset();
    node->m_contentLength = 0;
    node->m_tag.reset();
    node->m_tagLength = 0;
    return true;
}
