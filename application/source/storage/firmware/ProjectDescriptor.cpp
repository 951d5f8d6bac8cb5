/*
 * Load reads the XML into a buffer, hands it to the root node and parses it there; Get then looks
 * texts up in that tree, so it is useful only after a successful Load.
 */
#include "storage/firmware/ProjectDescriptor.h"

#include <cstring>
#include <memory>
#include <new>

#include "storage/files/KDFile.h"

ProjectDescriptor::~ProjectDescriptor()
{
    XmlNode::freeTree(&m_root);
}

int32_t ProjectDescriptor::Load(KDFile& file, uint32_t size)
{
    // Checked before the allocation; the limit also keeps the later casts to int32_t in range.
    if (size == 0 || size > static_cast<uint32_t>(XmlNode::MaxDocumentBytes)) {
        return 1;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) {
        return 1;
    }
    if (file.ReadAll(text.get(), static_cast<int32_t>(size)) != 0) {
        return 1;
    }
    // The root takes ownership of the buffer before parsing, so the text outlives this method.
    m_root.takeContent(std::move(text), static_cast<int32_t>(size));
    return XmlNode::parse(&m_root) ? 0 : 1;
}

bool ProjectDescriptor::Get(const char* parent, const char* child, std::string& value) const
{
    const XmlNode* node =
        XmlNode::findChild(const_cast<XmlNode*>(&m_root), parent, static_cast<int32_t>(std::strlen(parent)), child,
                           static_cast<int32_t>(std::strlen(child)));
    // False means that no such element exists, and value is then left unchanged.
    if (node == nullptr) {
        return false;
    }
    value.assign(node->content() != nullptr ? node->content() : "", static_cast<size_t>(node->contentLength()));
    return true;
}
